// Reads every file under a directory, parses each into a json::Value and
// writes it back as compact text, N times over; prints throughput in MB/s.
//
//   json_bench <directory> [repeats] [read|write|scan]   (read and write by default)
//
// Output lines (one per measure, MB = 10^6 bytes):
//   files <count> bytes <input bytes> out_bytes <compact bytes>
//   read_mb_s <input MB per second of parsing>
//   write_mb_s <output MB per second of compact writing>
// and with `scan`, passing over each whole text without building anything:
//   skip_mb_s <input MB per second of skip_value (syntax only)>
//   check_mb_s <input MB per second of check_value (as read_value checks)>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <directory> [repeats]\n", argv[0]);
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const std::string mode = argc > 3 ? argv[3] : "both";
  const int read_repeats = mode == "write" || mode == "scan" ? 0 : repeats;
  const int write_repeats = mode == "read" || mode == "scan" ? 0 : repeats;
  const int scan_repeats = mode == "scan" ? repeats : 0;
  std::vector<fs::path> paths;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(argv[1], ec))
    if (e.is_regular_file()) paths.push_back(e.path());
  if (ec || paths.empty()) {
    std::fprintf(stderr, "no files under %s\n", argv[1]);
    return 2;
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> texts;
  std::size_t in_bytes = 0;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    texts.push_back(ss.str());
    in_bytes += texts.back().size();
  }

  // Parse once up front: checks the input and gives the values to write.
  std::vector<json::Value> values;
  values.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto v = json::parse(texts[i]);
    if (!v) {
      std::fprintf(stderr, "%s: %s\n", paths[i].c_str(), v.error().c_str());
      return 1;
    }
    values.push_back(std::move(*v));
  }

  using clock = std::chrono::steady_clock;
  std::size_t sink = 0;
  auto t0 = clock::now();
  for (int r = 0; r < read_repeats; ++r)
    for (const auto& t : texts) {
      auto v = json::parse(t);
      sink += v ? static_cast<std::size_t>(v->kind()) : 1;
    }
  auto t1 = clock::now();
  std::size_t out_bytes = 0;
  for (int r = 0; r < write_repeats; ++r)
    for (const auto& v : values) {
      std::string s = json::to_string(v);
      out_bytes += s.size();
    }
  auto t2 = clock::now();
  // Each text's end reached, or the read refused: one pass over the bytes.
  auto pass = [&](auto&& step) {
    for (int r = 0; r < scan_repeats; ++r)
      for (const auto& t : texts) {
        auto done = json::guard([&] {
          json::Reader reader(t);
          step(reader);
          reader.finish();
          return reader.offset();
        });
        sink += done ? *done : 1;
      }
  };
  pass([](json::Reader& r) { r.skip_value(); });
  auto t3 = clock::now();
  pass([](json::Reader& r) { r.check_value(); });
  auto t4 = clock::now();
  if (write_repeats) out_bytes /= static_cast<std::size_t>(write_repeats);

  const double read_s = std::chrono::duration<double>(t1 - t0).count();
  const double write_s = std::chrono::duration<double>(t2 - t1).count();
  std::printf("files %zu bytes %zu out_bytes %zu repeats %d (check %zu)\n", texts.size(), in_bytes, out_bytes, repeats,
              sink % 7);
  if (read_repeats) std::printf("read_mb_s %.1f\n", in_bytes * static_cast<double>(read_repeats) / read_s / 1e6);
  auto scan_rate = [&](auto from, auto to) {
    return in_bytes * static_cast<double>(scan_repeats) / std::chrono::duration<double>(to - from).count() / 1e6;
  };
  if (scan_repeats) std::printf("skip_mb_s %.1f\ncheck_mb_s %.1f\n", scan_rate(t2, t3), scan_rate(t3, t4));
  if (write_repeats) std::printf("write_mb_s %.1f\n", out_bytes * static_cast<double>(write_repeats) / write_s / 1e6);
  return 0;
}
