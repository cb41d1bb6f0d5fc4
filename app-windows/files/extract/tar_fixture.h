#pragma once
// Hand-made tar archives for tests: any name, type, link and size, including the hostile ones a
// real tar program refuses to write.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pemrow::files::testing {

struct TarItem {
  std::string name;
  char type = '0';
  std::string data;
  std::string link;
  std::int64_t mtime = 1700000000;
  std::uint64_t size_override = 0;  // a header size other than data.size(), when not 0
};

inline void put_octal(char* field, std::size_t width, std::uint64_t value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
}

inline std::string tar_header(const std::string& name, char type, std::uint64_t size, const std::string& link,
                              std::int64_t mtime) {
  std::string block(512, '\0');
  std::memcpy(block.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  put_octal(block.data() + 100, 8, 0644);
  put_octal(block.data() + 108, 8, 0);
  put_octal(block.data() + 116, 8, 0);
  if (size < 077777777777ull) {
    put_octal(block.data() + 124, 12, size);
  } else {  // base-256
    block[124] = static_cast<char>(0x80);
    for (int i = 0; i < 8; ++i) block[135 - i] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
  put_octal(block.data() + 136, 12, static_cast<std::uint64_t>(mtime));
  block[156] = type;
  std::memcpy(block.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
  std::memcpy(block.data() + 257, "ustar\0" "00", 8);
  std::memset(block.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  std::snprintf(block.data() + 148, 8, "%06o", sum);
  return block;
}

inline std::string padded(std::string data) {
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

// The archive of `items` with GNU long-name records where names exceed 100 bytes, and the two
// zero blocks at the end unless `finished` is false.
inline std::string tar_of(const std::vector<TarItem>& items, bool finished = true) {
  std::string out;
  for (const auto& item : items) {
    if (item.name.size() > 100) {
      out += tar_header("././@LongLink", 'L', item.name.size() + 1, "", 0);
      out += padded(item.name + '\0');
    }
    if (item.link.size() > 100) {
      out += tar_header("././@LongLink", 'K', item.link.size() + 1, "", 0);
      out += padded(item.link + '\0');
    }
    out += tar_header(item.name, item.type, item.size_override ? item.size_override : item.data.size(), item.link,
                      item.mtime);
    out += padded(item.data);
  }
  if (finished) out += std::string(1024, '\0');
  return out;
}

}  // namespace pemrow::files::testing
