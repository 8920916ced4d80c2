// What a job service records of a stored JSON solution (its size and a
// checksum), and the check of a solution read back against that record: a
// damaged, cut short or missing solution is an error, never the job's data.
#include <cstdio>
#include <cstdlib>

#include "batch/batch.hpp"

namespace vrx::batch {

namespace {

constexpr const char *kRecordKey = "json ";

// Whether the bytes are UTF-8 text (the JSON writer writes nothing else).
bool utf8_text(const std::string &s) {
  std::size_t k = 0;
  while (k < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || c == 0xc0 || c == 0xc1 || c > 0xf4 || k + static_cast<std::size_t>(more) >= s.size())
      return false;
    for (int j = 1; j <= more; ++j)
      if ((static_cast<unsigned char>(s[k + j]) >> 6) != 2) return false;
    k += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

std::uint64_t checksum_of(const char *p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t k = 0; k < n; ++k) {
    h ^= static_cast<unsigned char>(p[k]);
    h *= 1099511628211ULL;
  }
  return h;
}

std::string solution_record(const std::string &json) {
  return kRecordKey + std::to_string(json.size()) + " " +
         hex(checksum_of(json.data(), json.size()));
}

bool solution_record_of(const std::string &text, std::string &record) {
  const std::size_t at = text.rfind(std::string("\n") + kRecordKey);
  if (at == std::string::npos) return false;
  const std::size_t end = text.find('\n', at + 1);
  record = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  return true;
}

void damaged_solution(const std::string &id, const std::string &what) {
  fail_job(VRX_ERROR_FILE_READ, "The stored solution of batch job " + id + " " + what);
}

void check_solution_size(const std::string &id, std::size_t held, std::size_t stored) {
  if (held != stored)
    damaged_solution(id, "is damaged: it holds " + std::to_string(held) + " bytes where " +
                             std::to_string(stored) + " were stored");
}

void check_solution(const std::string &id, const std::string &json, const std::string *record) {
  if (record) {
    unsigned long long bytes = 0, sum = 0;
    char key[8] = {};
    if (std::sscanf(record->c_str(), "%7s %llu %llx", key, &bytes, &sum) != 3 ||
        key + std::string(" ") != kRecordKey)
      damaged_solution(id, "has a damaged record of its size and checksum");
    check_solution_size(id, json.size(), bytes);
    if (checksum_of(json.data(), json.size()) != sum)
      damaged_solution(id, "is damaged: its checksum differs from the one recorded when it was stored");
  }
  if (!utf8_text(json)) damaged_solution(id, "is damaged: it is not UTF-8 text");
}

std::string sealed_solution(const std::string &json) {
  return json + '\0' + solution_record(json);
}

std::string unsealed_solution(const std::string &id, const std::string &data) {
  const std::size_t end = data.find('\0');
  if (end == std::string::npos) {  // stored by an older library
    check_solution(id, data, nullptr);
    return data;
  }
  const std::string record = data.substr(end + 1);
  std::string json = data.substr(0, end);
  check_solution(id, json, &record);
  return json;
}

}  // namespace vrx::batch
