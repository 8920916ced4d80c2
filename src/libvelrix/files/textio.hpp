// File access for the readers and writers: plain, gzip (zlib) and bzip2
// (libbz2) files chosen by the name's last suffix, whole-file reads, and
// writes that go to a temporary file in the target directory and replace
// the target only when everything was written.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace vrx::files {

enum class Packing { kPlain, kGzip, kBzip2 };

// The packing of a file name and its kind: the suffix before any .gz/.bz2,
// lower case, without the dot ("" when there is none).  Other packing
// suffixes (.7z, .zip, .xz) are named in *bad.
Packing packing_of(const std::string &name, std::string &kind, std::string *bad = nullptr);

// Reads the whole (unpacked) file.  0 or a text in err.
bool read_whole(const std::string &name, std::string &out, std::string &err);

// Reads a (packed or plain) file line by line in chunks, so a reader never
// holds the whole text.  A line stays valid until the next call of next().
class LineSource {
 public:
  LineSource() = default;
  ~LineSource();
  LineSource(const LineSource &) = delete;
  LineSource &operator=(const LineSource &) = delete;
  bool open(const std::string &name, std::string &err);
  // The next line without its end ("\n" or "\r\n"); false at the end or on
  // a read error (then error() is true).
  bool next(std::string_view &line);
  // Appends everything not yet read to out; false on a read error.
  bool read_rest(std::string &out);
  bool error() const { return bad_; }
  int lineno() const { return lineno_; }

 private:
  bool fill();
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false, bad_ = false;
  int lineno_ = 0;
  Packing pack_ = Packing::kPlain;
  std::FILE *fp_ = nullptr;
  void *z_ = nullptr;
};

class OutFile {
 public:
  OutFile() = default;
  ~OutFile();  // an uncommitted file is removed
  OutFile(const OutFile &) = delete;
  OutFile &operator=(const OutFile &) = delete;

  bool open(const std::string &name, std::string &err);
  void put(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= (1u << 20)) flush();
  }
  void put(char c) { buf_.push_back(c); }
  void num(double v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    buf_.append(b, r.ptr);
  }
  void num(long long v) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    buf_.append(b, r.ptr);
  }
  void num(int v) { num(static_cast<long long>(v)); }
  // Flushes, closes and renames over the target.  False with err on failure.
  bool commit(std::string &err);

 private:
  void flush();
  std::string name_, tmp_, buf_;
  Packing pack_ = Packing::kPlain;
  std::FILE *fp_ = nullptr;
  void *z_ = nullptr;
  bool failed_ = false;
};

// Parses a whole token as a double ("inf", "infinity", "+inf", "-inf" in any
// case included).  False when the token is not a number.
bool parse_double(std::string_view t, double &v);

}  // namespace vrx::files
