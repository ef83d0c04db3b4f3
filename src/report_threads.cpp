#include "report_threads.h"

#include <algorithm>
#include <cstring>

#include "output.h"

namespace {

constexpr std::size_t kBatchValues = 16 * 1024;
constexpr std::size_t kBatchClasses = 2 * 1024;
constexpr int kBatchesPerThread = 2;  // one being worked out, one waiting to be written

}  // namespace

struct ReportThreads::Batch {
    enum class State { filling, handed_over, working, worked_out };
    State state = State::filling;
    std::int64_t first_class = 0;
    std::size_t classes = 0;
    std::size_t values_used = 0;
    std::uint8_t counts[kBatchClasses];
    std::int32_t values[kBatchValues + kLargestClass];  // room to copy a class at a fixed length
    std::size_t text_size = 0;
    char text[kBatchClasses * kLongestReport];
};

ReportThreads::ReportThreads(Writer& out, Format format, StatsFunction class_stats, int threads)
    : out_(out), format_(format), class_stats_(class_stats) {
    const int workers = std::max(1, threads);
    // Left uninitialised, so that only the pages a batch fills become resident.
    for (int i = 0; i < workers * kBatchesPerThread; ++i) batches_.push_back(std::unique_ptr<Batch>(new Batch));
    threads_.reserve(static_cast<std::size_t>(workers));
    try {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        // A later thread could not start (a limit on threads or on memory):
        // those that did must end before the caller reports on its own.
        stop();
        throw;
    }
}

ReportThreads::~ReportThreads() { stop(); }

void ReportThreads::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    handed_over_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ReportThreads::add(std::int64_t class_number, std::int32_t* a, int n) {
    Batch* batch = batches_[filling_ % batches_.size()].get();
    if (batch->classes == kBatchClasses || batch->values_used + static_cast<std::size_t>(n) > kBatchValues) {
        hand_over();
        batch = batches_[filling_ % batches_.size()].get();
    }
    if (batch->classes == 0) batch->first_class = class_number;
    batch->counts[batch->classes++] = static_cast<std::uint8_t>(n);
    // As many values as a class can hold, so that the copy's length does not
    // vary; what lies past n is overwritten by the next class.
    std::memcpy(batch->values + batch->values_used, a, kLargestClass * sizeof *a);
    batch->values_used += static_cast<std::size_t>(n);
}

void ReportThreads::hand_over() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        batches_[filling_ % batches_.size()]->state = Batch::State::handed_over;
        ++filling_;
    }
    handed_over_.notify_one();
    // The next batch to fill is the oldest in the ring: written first.
    if (filling_ - to_write_ == batches_.size()) write_oldest();
    Batch& next = *batches_[filling_ % batches_.size()];
    next.state = Batch::State::filling;
    next.classes = 0;
    next.values_used = 0;
}

void ReportThreads::write_oldest() {
    Batch& oldest = *batches_[to_write_ % batches_.size()];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        worked_out_.wait(lock, [&] { return oldest.state == Batch::State::worked_out; });
    }
    ++to_write_;
    out_.put(oldest.text, oldest.text_size);
}

void ReportThreads::finish() {
    if (batches_[filling_ % batches_.size()]->classes > 0) hand_over();
    while (to_write_ < filling_) write_oldest();
}

void ReportThreads::work() {
    for (;;) {
        Batch* batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            handed_over_.wait(lock, [this] { return stopping_ || to_work_ < filling_; });
            if (stopping_) return;
            batch = batches_[to_work_++ % batches_.size()].get();
            batch->state = Batch::State::working;
        }
        char* at = batch->text;
        const std::int32_t* values = batch->values;
        for (std::size_t c = 0; c < batch->classes; ++c) {
            const int n = batch->counts[c];
            alignas(32) std::int32_t a[kClassSlots];
            std::memcpy(a, values, kLargestClass * sizeof *a);  // at a fixed length, as in add()
            values += n;
            at = format_report(at, format_, batch->first_class + static_cast<std::int64_t>(c), class_stats_(a, n));
        }
        batch->text_size = static_cast<std::size_t>(at - batch->text);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            batch->state = Batch::State::worked_out;
        }
        worked_out_.notify_one();
    }
}
