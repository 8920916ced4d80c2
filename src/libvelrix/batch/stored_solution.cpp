// The record every stored JSON solution carries (the job it belongs to, its
// size and a checksum over the job's ID and every byte of the JSON), and the
// check of a solution read back against it: a solution cut short, changed,
// another job's, or without a sound record is an error naming the job,
// never the job's data.
#include <cstdio>
#include <cstdlib>

#include "batch/batch.hpp"

namespace vrx::batch {

namespace {

constexpr std::size_t kSumDigits = 16;

std::string hex(std::uint64_t v) {
  char buf[kSumDigits + 1];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

bool lower_hex(const std::string &s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return !s.empty();
}

bool digits(const std::string &s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty() && s.size() <= 19 && (s.size() == 1 || s[0] != '0');
}

// The checksum of a job's solution: the job's ID, a line break, then every
// byte of the JSON.
std::uint64_t solution_sum(const std::string &id, const std::string &json) {
  const std::string head = id + "\n";
  return checksum_of(json.data(), json.size(), checksum_of(head.data(), head.size()));
}

// The three fields of a record ("ID BYTES SUM", nothing else); false when
// it is not of that form.
bool parse_record(const std::string &record, std::string &owner, std::size_t &bytes,
                  std::uint64_t &sum) {
  const std::size_t a = record.find(' ');
  const std::size_t b = a == std::string::npos ? a : record.find(' ', a + 1);
  if (b == std::string::npos) return false;
  owner = record.substr(0, a);
  const std::string size = record.substr(a + 1, b - a - 1), check = record.substr(b + 1);
  if (!valid_id(owner.c_str()) || !digits(size) || check.size() != kSumDigits || !lower_hex(check))
    return false;
  bytes = static_cast<std::size_t>(std::strtoull(size.c_str(), nullptr, 10));
  sum = std::strtoull(check.c_str(), nullptr, 16);
  return true;
}

}  // namespace

std::uint64_t checksum_of(const char *p, std::size_t n, std::uint64_t h) {
  for (std::size_t k = 0; k < n; ++k) {
    h ^= static_cast<unsigned char>(p[k]);
    h *= 1099511628211ULL;
  }
  return h;
}

std::string solution_record(const std::string &id, const std::string &json) {
  return id + " " + std::to_string(json.size()) + " " + hex(solution_sum(id, json));
}

void damaged_solution(const std::string &id, const std::string &what) {
  fail_job(VRX_ERROR_FILE_READ, "The stored solution of batch job " + id + " " + what);
}

void check_solution(const std::string &id, const std::string &json, const std::string &record) {
  std::string owner;
  std::size_t bytes = 0;
  std::uint64_t sum = 0;
  if (!parse_record(record, owner, bytes, sum))
    damaged_solution(id, "is damaged: its record of job, size and checksum is malformed");
  if (json.size() != bytes)
    damaged_solution(id, "is damaged: it holds " + std::to_string(json.size()) + " bytes where " +
                             std::to_string(bytes) + " were stored");
  // the sum covers the ID the record names: a whole solution of another
  // job says whose it is, one changed anywhere fails the sum
  if (solution_sum(owner, json) != sum)
    damaged_solution(id,
                     "is damaged: its checksum differs from the one recorded when it was stored");
  if (owner != id)
    damaged_solution(id, "is not this job's: it was stored for batch job " + owner);
}

std::string sealed_solution(const std::string &id, const std::string &json) {
  return json + '\0' + solution_record(id, json);
}

std::string unsealed_solution(const std::string &id, const std::string &data) {
  const std::size_t end = data.find('\0');
  if (end == std::string::npos)
    damaged_solution(id, "is damaged: it has no record of its job, size and checksum (" +
                             std::to_string(data.size()) + " bytes stored)");
  std::string json = data.substr(0, end);
  check_solution(id, json, data.substr(end + 1));
  return json;
}

}  // namespace vrx::batch
