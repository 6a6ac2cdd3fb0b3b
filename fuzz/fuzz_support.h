// fuzz_support.h - what both fuzz targets share: buffers between guard pages,
// a reader of little-endian fields, and the one way a target reports a finding.
//
//   GuardedBuffer b(size, atPageEnd);   // b.Data()[0 .. size) readable and writable;
//                                       // the pages either side fault on any access
//   b.MakeReadOnly();                   // now a write faults too
//   ByteReader in(data, size);          // fields from the front; 0 once exhausted
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace peel_fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "peel fuzz finding: %s\n", what);
  std::abort();
}

inline size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// `size` bytes inside their own pages, with an inaccessible page on each side.
// The bytes either start right after the leading guard or end right before the
// trailing one, so an overrun on that side faults at its first byte; the slack
// on the other side is part of the mapping and is compared by the caller.
class GuardedBuffer {
 public:
  GuardedBuffer(size_t size, bool atPageEnd) : size_(size) {
    const size_t page = PageSize();
    dataPages_ = (size + page - 1) / page * page;
    mapped_ = dataPages_ + 2 * page;
    void* p = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) Fail("mmap");
    base_ = static_cast<uint8_t*>(p);
    if (dataPages_ != 0 && mprotect(Pages(), dataPages_, PROT_READ | PROT_WRITE) != 0) {
      Fail("mprotect");
    }
    data_ = atPageEnd ? Pages() + (dataPages_ - size) : Pages();
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() { munmap(base_, mapped_); }

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

  // Every accessible byte, the slack included.
  uint8_t* Pages() { return base_ + PageSize(); }
  const uint8_t* Pages() const { return base_ + PageSize(); }
  size_t PagesSize() const { return dataPages_; }
  size_t DataOffset() const { return static_cast<size_t>(data_ - Pages()); }

  void MakeReadOnly() {
    if (dataPages_ != 0 && mprotect(Pages(), dataPages_, PROT_READ) != 0) Fail("mprotect");
  }
  std::vector<uint8_t> Snapshot() const { return {Pages(), Pages() + dataPages_}; }

 private:
  size_t size_;
  size_t dataPages_ = 0;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// Little-endian fields from the front of the input; reads past its end give 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Bits(int bytes) {
    uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) {
      const uint64_t byte = at_ < size_ ? data_[at_] : 0;
      value |= byte << (8 * k);
      if (at_ < size_) ++at_;
    }
    return value;
  }
  uint8_t U8() { return static_cast<uint8_t>(Bits(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Bits(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Bits(4)); }
  int32_t I32() {
    int32_t v;
    const uint32_t bits = U32();
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  float F32() {
    float f;
    const uint32_t bits = U32();
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double F64() {
    double d;
    const uint64_t bits = Bits(8);
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // What is left: the picture bytes.
  const uint8_t* Rest() const { return data_ + at_; }
  size_t RestSize() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Fills a picture from the input's picture bytes, cyclically from `start`;
// with none, from a fixed pattern. Block copies only: the target's own loops
// would otherwise dominate the run time under coverage tracing.
inline void FillPicture(uint8_t* to, size_t size, const uint8_t* bytes, size_t count,
                        size_t start) {
  if (size == 0) return;
  uint8_t pattern[251];
  if (count == 0) {
    uint32_t x = 0x9E3779B9u ^ static_cast<uint32_t>(start);
    for (uint8_t& b : pattern) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x >> 24);
    }
    bytes = pattern;
    count = sizeof pattern;
  }
  // One period, rotated to begin at `start`, then doubled until full.
  const size_t from = start % count;
  size_t filled = count - from < size ? count - from : size;
  std::memcpy(to, bytes + from, filled);
  if (filled < size) {
    const size_t more = from < size - filled ? from : size - filled;
    std::memcpy(to + filled, bytes, more);
    filled += more;
  }
  while (filled < size) {
    const size_t more = filled < size - filled ? filled : size - filled;
    std::memcpy(to + filled, to, more);
    filled += more;
  }
}

// The region's bytes inside a buffer whose Data() is the region's first byte:
// `rows` rows of `rowBytes` bytes, `stride` apart. Expects every other byte of
// the mapping to equal `before`.
inline bool OnlyRegionChanged(const GuardedBuffer& b, const std::vector<uint8_t>& before,
                              int32_t rows, size_t rowBytes, size_t stride) {
  if (before.empty()) return true;  // an empty region has no page at all
  std::vector<uint8_t> expected = before;
  const uint8_t* now = b.Pages();
  for (int32_t r = 0; r < rows && rowBytes != 0; ++r) {
    const size_t at = b.DataOffset() + static_cast<size_t>(r) * stride;
    std::memcpy(expected.data() + at, now + at, rowBytes);
  }
  return std::memcmp(expected.data(), now, expected.size()) == 0;
}

}  // namespace peel_fuzz
