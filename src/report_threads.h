// Reports worked out on several threads and written in order, for a large
// regular file whose integers come from several threads too: the class walk
// is then left with little more than finding where each class starts.
//
// The walk copies each class into a batch; a full batch goes to a thread,
// which works out each of its classes' statistics and report lines into the
// batch's own text; the texts are written in the order of the batches.  A
// fixed number of batches is in hand at once, so memory does not grow with
// the input, and the walk waits for the oldest to be written when all are
// in use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "report.h"

class ReportThreads final : public ClassSink {
public:
    // Throws std::bad_alloc or std::system_error if the memory or the
    // threads cannot be had; the caller reports on its own thread then.
    ReportThreads(Writer& out, Format format, StatsFunction class_stats, int threads);
    ~ReportThreads() override;

    void add(std::int64_t class_number, std::int32_t* a, int n) override;
    void finish() override;

private:
    struct Batch;

    void work();
    void stop();          // the threads end and are joined
    void hand_over();     // the batch being filled goes to the threads
    void write_oldest();  // waits for the oldest batch handed over, and writes it

    Writer& out_;
    const Format format_;
    const StatsFunction class_stats_;

    std::mutex mutex_;
    std::condition_variable handed_over_;  // threads wait here for a batch
    std::condition_variable worked_out_;   // the walk waits here for the oldest
    std::vector<std::unique_ptr<Batch>> batches_;
    std::uint64_t filling_ = 0;     // the batch the walk fills
    std::uint64_t to_work_ = 0;     // the next batch a thread takes
    std::uint64_t to_write_ = 0;    // the oldest batch not yet written
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
