// Random identifiers: the version-4 layout, no repeats, and a forked child
// that never hands out the identifiers its parent will.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "text/uuid.hpp"

using brintel::text::uuid_v4;

TEST(UuidV4, LayoutAndNoRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {  // several blocks of drawn bytes
    const brintel::text::Uuid u = uuid_v4();
    EXPECT_EQ(u.bytes[6] >> 4, 4);
    EXPECT_EQ(u.bytes[8] >> 6, 2);
    EXPECT_TRUE(seen.insert(u.to_string()).second);
  }
}

TEST(UuidV4, ManyAtOnceKeepLayoutAndNeverRepeat) {
  // Counts around the block's 256 ids: none, one, a block, one past it,
  // several; and single draws between them, so runs start mid-block.
  std::set<std::string> seen;
  for (std::size_t count : {0u, 1u, 255u, 256u, 257u, 700u}) {
    std::vector<brintel::text::Uuid> ids(count);
    brintel::text::uuid_v4_each(ids);
    ids.push_back(uuid_v4());
    for (const brintel::text::Uuid& u : ids) {
      EXPECT_EQ(u.bytes[6] >> 4, 4) << count;
      EXPECT_EQ(u.bytes[8] >> 6, 2) << count;
      EXPECT_TRUE(seen.insert(u.to_string()).second) << count;
    }
  }
}

TEST(UuidV4, AForkedChildDrawsItsOwn) {
  uuid_v4();  // the parent now holds a partly used block
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = uuid_v4().to_string();
    ssize_t written = write(fds[1], id.data(), id.size());
    _exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  close(fds[1]);
  char buffer[36];
  ASSERT_EQ(read(fds[0], buffer, sizeof buffer), 36);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(std::string(buffer, 36), uuid_v4().to_string());
}
