// The library as a host sees it: exported symbols, result codes, the state
// that carries over between calls, and small thread stacks.
#include <dalmer.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "messages.h"
#include "support/decode_call.h"
#include "support/small_stack.h"
#include "support/stream_builder.h"

using namespace dalmer_test;

namespace {

std::string run(const std::string& command) {
  std::string output;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return output;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
  pclose(p);
  return output;
}

std::vector<uint8_t> plain_blocks(int width, int J, int blocks) {
  StreamBuilder s(width, J);
  for (int b = 0; b < blocks; ++b) {
    s.uncompressed();
    for (int i = 0; i < J; ++i) s.sample(uint64_t(b * J + i) & ((1u << width) - 1));
  }
  return s.bytes();
}

}  // namespace

namespace {

// The linker version script: its node's name and the names it exports.
struct VersionScript {
  std::string node;
  std::set<std::string> names;
};

VersionScript read_version_script() {
  std::ifstream map(std::string(DALMER_SOURCE_DIR) + "/src/libdalmer.map");
  std::stringstream text;
  text << map.rdbuf();
  std::string script = text.str();
  for (size_t open; (open = script.find("/*")) != std::string::npos;)
    script.erase(open, script.find("*/", open) + 2 - open);
  VersionScript v;
  std::istringstream words(script);
  words >> v.node;
  bool global = false;
  for (std::string word; words >> word;) {
    if (word == "global:" || word == "local:") global = word == "global:";
    else if (global && word.size() > 1 && word.back() == ';') v.names.insert(word.substr(0, word.size() - 1));
  }
  return v;
}

}  // namespace

TEST(Api, ExportsExactlyThePublicInterface) {
  const VersionScript script = read_version_script();
  ASSERT_TRUE(script.names.count("kapro_uncompress_memory"));
  ASSERT_TRUE(script.names.count("dalmer_version"));

  // Nothing runs when the library is loaded: no static constructors.
  const std::string all_symbols = run("nm -C '" DALMER_LIBRARY_FILE "'");
  EXPECT_EQ(all_symbols.find("_GLOBAL__sub_I"), std::string::npos);

#if !DALMER_SHARED_LIBRARY
  // A static archive has no dynamic symbols to limit: it must define every
  // exported name, and the checks of the shared object do not apply.
  std::set<std::string> defined;
  std::istringstream archive(run("nm -g --defined-only '" DALMER_LIBRARY_FILE "'"));
  for (std::string line; std::getline(archive, line);) {
    std::istringstream fields(line);
    std::string address, type, symbol;
    if (fields >> address >> type >> symbol) defined.insert(symbol);
  }
  for (const std::string& name : script.names) EXPECT_TRUE(defined.count(name)) << name;
#else
  // Exactly the script's names, each in its named version node.  nm lists
  // the node itself as an absolute symbol.
  std::set<std::string> exported;
  std::istringstream nm(run("nm -D --defined-only '" DALMER_LIBRARY_FILE "'"));
  for (std::string line; std::getline(nm, line);) {
    std::istringstream fields(line);
    std::string address, type, symbol;
    if (!(fields >> address >> type >> symbol)) continue;
    const size_t at = symbol.find('@');
    if (type == "A" && symbol.substr(0, at) == script.node) continue;
    EXPECT_EQ(symbol.substr(at == std::string::npos ? symbol.size() : at), "@@" + script.node) << symbol;
    exported.insert(symbol.substr(0, at));
  }
  EXPECT_EQ(exported, script.names);

  // Only the platform's standard libraries, the run path for installs, and
  // a SONAME that carries the major version.
  const std::string dynamic = run("readelf -d '" DALMER_LIBRARY_FILE "'");
  EXPECT_NE(dynamic.find("[$ORIGIN/../lib:$ORIGIN/../opt/lib]"), std::string::npos) << dynamic;
  // readelf pads its columns to the word size: only the bracketed values count.
  const std::set<std::string> standard = {"libc.so.6", "libm.so.6", "libgcc_s.so.1", "libstdc++.so.6"};
  std::string soname;
  std::istringstream lines(dynamic);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string value = line.substr(open + 1, close - open - 1);
    if (line.find("(SONAME)") != std::string::npos) soname = value;
    if (line.find("(NEEDED)") == std::string::npos) continue;
    if (value.rfind("libasan", 0) == 0 || value.rfind("libubsan", 0) == 0) continue;  // sanitizer builds
    EXPECT_TRUE(standard.count(value)) << value;
  }
  EXPECT_EQ(soname, "libDalmer.so." + std::to_string(DALMER_VERSION_MAJOR)) << dynamic;
#endif
}

TEST(Api, LibraryVersionIsTheHeaders) {
  EXPECT_EQ(dalmer_version(), uint32_t(DALMER_VERSION_NUMBER));
  EXPECT_EQ(DALMER_VERSION_NUMBER,
            DALMER_VERSION_MAJOR * 10000 + DALMER_VERSION_MINOR * 100 + DALMER_VERSION_PATCH);
  EXPECT_STREQ(DALMER_VERSION_STRING, (std::to_string(DALMER_VERSION_MAJOR) + "." +
                                       std::to_string(DALMER_VERSION_MINOR) + "." +
                                       std::to_string(DALMER_VERSION_PATCH))
                                          .c_str());
}

TEST(Api, RawCallDerivesItsSizesFromTheParameters) {
  // Width 12, block 16, scanline 100: 7 blocks of 2-byte samples, 200 bytes.
  Decoded d = decode(KAPRO_RAW, 12, 16, 100, plain_blocks(12, 16, 7), 100);
  EXPECT_EQ(d.result, 200);
  EXPECT_EQ(d.messages, "");
}

TEST(Api, ErrorCountStartsAfreshEveryCall) {
  Decoded bad = decode(0, 8, 8, 8, {0x00, 0x00, 0x00}, 8);
  EXPECT_EQ(bad.result, KAPRO_DECODE_ERROR);
  Decoded good = decode(KAPRO_RAW, 8, 8, 8, plain_blocks(8, 8, 1), 8);
  EXPECT_EQ(good.result, 8);
  EXPECT_EQ(good.messages, "");
}

TEST(Api, BlocksPerReferenceIsResetByEveryCall) {
  blocks_per_reference = 7;  // a value the host stores has no effect
  Decoded oom = decode(KAPRO_RAW, 32, 2, 2, {}, -1);
  EXPECT_EQ(oom.result, KAPRO_OUT_OF_MEMORY);
  EXPECT_EQ(oom.blocks_per_ref, 128);
  blocks_per_reference = 7;
  Decoded d = decode(KAPRO_RAW, 8, 2, 1000, plain_blocks(8, 2, 500), 1000);
  EXPECT_EQ(d.result, 1000);
  EXPECT_EQ(d.blocks_per_ref, 128);
  EXPECT_EQ(d.per_reference, 256);
}

TEST(Api, HostWritesToTheFlagStandUntilTheSetUp) {
  // Exported variables behave as plain globals: a call that fails before the
  // set-up leaves what the host put there.
  kapro_output_buffer_full = 5;
  Decoded bad = decode(0, 8, 8, 8, {0x00, 0x00}, 8);
  EXPECT_EQ(bad.buffer_full, 5);
  Decoded good = decode(KAPRO_RAW, 8, 8, 8, plain_blocks(8, 8, 1), 8);
  EXPECT_EQ(good.buffer_full, 0);
}

TEST(Api, DecodesOnASmallThreadStack) {
  // Host threads may have stacks of 128 KiB: no working buffer lives there.
  struct Job {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    int64_t result = 0;
  } job;
  job.in = plain_blocks(16, 64, 256);
  job.out.resize(64 * 256 * 2);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, small_stack_size(128 * 1024)), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    j->result = kapro_uncompress_memory(KAPRO_RAW | KAPRO_PREDICTIVE, 16, 64, 16384, j->in.data(),
                                        int64_t(j->in.size()), j->out.data(), 64 * 256);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.result, 64 * 256 * 2);
}
