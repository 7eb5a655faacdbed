// In-memory input and output for the fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/io.h"

namespace velfilter::fuzz {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  long read(char* dst, std::size_t n) override {
    std::size_t take = std::min(n, data_.size() - pos_);
    if (take > 0) std::memcpy(dst, data_.data() + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }
  long readAt(std::uint64_t offset, char* dst, std::size_t n) override {
    if (offset >= data_.size()) return 0;
    std::size_t take = std::min(n, data_.size() - static_cast<std::size_t>(offset));
    std::memcpy(dst, data_.data() + offset, take);
    return static_cast<long>(take);
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

class CountingSink : public ByteSink {
 public:
  std::size_t write(const char*, std::size_t n) override {
    total += n;
    return n;
  }
  std::size_t total = 0;
};

}  // namespace velfilter::fuzz
