"""What a user would otherwise write in Python."""
import sys


def main():
    numbers = map(int, sys.stdin.buffer.read().split())
    out = []
    for i in range(1, next(numbers) + 1):
        values = sorted(next(numbers) for _ in range(next(numbers)))
        gap = max((b - a for a, b in zip(values, values[1:])), default=0)
        out.append(f"Class {i}\nMax {values[-1]}, Min {values[0]},Largest gap {gap}\n")
    sys.stdout.write("".join(out))


main()
