// Random bytes for values sent in the clear (IVs, key ids) come from a per-thread block: never handed out twice,
// never shared with a forked child.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "PeloraLinquoSDK/jose/ContentEncryption.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {
namespace {

TEST(PublicRandomTest, NoValueIsHandedOutTwiceAcrossCallsSizesAndThreads) {
  std::set<Bytes> seen;
  auto draw = [](std::set<Bytes>& into, int count) {
    for (int i = 0; i < count; ++i) into.insert(publicRandomBytes(16));
  };
  draw(seen, 200);
  std::set<Bytes> other;
  std::thread worker(draw, std::ref(other), 200);
  worker.join();
  seen.insert(other.begin(), other.end());
  EXPECT_EQ(seen.size(), 400u);

  // Sizes around the block's: the rest of a block, a whole one, more than one.
  for (std::size_t size : {0u, 1u, 511u, 512u, 513u, 4096u}) {
    EXPECT_EQ(publicRandomBytes(size).size(), size);
  }
  EXPECT_NE(publicRandomBytes(600), publicRandomBytes(600));
}

TEST(PublicRandomTest, AForkedChildDrawsOtherValuesThanItsParent) {
  // The parent's block is filled before the fork; a child that kept it would hand out the parent's next values.
  (void)publicRandomBytes(16);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned char b[16];
    const bool ok = jose_internal::publicRandomBytes(b, sizeof b);
    const ssize_t written = ok ? write(fds[1], b, sizeof b) : -1;
    _exit(written == static_cast<ssize_t>(sizeof b) ? 0 : 1);
  }
  close(fds[1]);
  const Bytes mine = publicRandomBytes(16);
  Bytes theirs(16);
  ASSERT_EQ(read(fds[0], theirs.data(), theirs.size()), 16);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(mine, theirs);
}

}  // namespace
}  // namespace pelora
