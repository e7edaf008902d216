/*
 * Pins the wording, equality, cause and throwing of cache errors. One table checks the type phrase
 * and message of each kind and derives the exception message from these two; separate tests cover
 * the optional fields and the exception path.
 */
#include "pelorand/cache/base/artifact_error.h"

#include <gtest/gtest.h>

namespace pelorand::cache {
namespace {

using E = ArtifactError;

TEST(ArtifactErrorTest, TypesAndMessages) {
  struct Case {
    ArtifactError error;
    std::string type;
    std::string message;
  };
  // The two not-found rows differ just in the permanent flag and expect the same texts, since the
  // flag is not worded.
  const Case cases[] = {
      {E::notFound("F"), "not found", "F"},
      {E::notFound("F", true), "not found", "F"},
      {E::Forbidden{"F"}, "forbidden", "F"},
      {E::Unauthorized{"F"}, "unauthorized", "F"},
      {E::Unauthorized{"F", "R"}, "unauthorized", "F (R)"},
      {E::downloadError("Caught x"), "download error", "Caught x"},
      {E::wrongLength(7, 10, "/f"), "wrong length", "/f (expected 10 B, got 7 B)"},
      {E::WrongChecksum{"SHA-1", "ab", "cd", "/f", "/f.sha1"}, "wrong checksum",
       "/f (expected SHA-1 cd in /f.sha1, got ab)"},
      {E::ChecksumNotFound{"SHA-1", "/f"}, "checksum not found", "/f"},
      {E::ChecksumFormatError{"SHA-1", "/f.sha1"}, "checksum format error", "/f.sha1"},
      {E::ChecksumErrors{}, "checksum errors", ""},
      {E::ChecksumErrors{{{"SHA-1", "u.sha1 not downloaded"}, {"MD5", "not found: u.md5"}}}, "checksum errors",
       "SHA-1: u.sha1 not downloaded, MD5: not found: u.md5"},
      {E::FileTooOldOrNotFound{"/f"}, "file in cache not found or too old", "/f"},
      {E::ForbiddenChangingArtifact{"u"}, "changing artifact found", "u"},
      {E::MissingOtherArtifactCheck{core::Artifact::apply("main"), core::Artifact::apply("other")},
       "missing check for other artifact", "other needs to be checked before trying to use main"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.type(), c.type);
    EXPECT_EQ(c.error.message(), c.message) << c.type;
    EXPECT_EQ(c.error.exceptionMessage(), c.type + ": " + c.message);
    // Download errors are left out because they may carry a cause; their own test below covers
    // both cases.
    if (!c.error.is<E::DownloadError>()) {
      EXPECT_EQ(c.error.cause(), nullptr) << c.type;
    }
  }
}

TEST(ArtifactErrorTest, PermanentIsUnsetByDefault) {
  EXPECT_EQ(E::notFound("F").as<E::NotFound>()->permanent, std::nullopt);
  EXPECT_EQ(E::notFound("F", false).as<E::NotFound>()->permanent, false);
  // Equality compares the fields of the kind, so an unset flag and false are unequal although both
  // read "not found: F".
  EXPECT_NE(E::notFound("F"), E::notFound("F", false));
}

TEST(ArtifactErrorTest, OnlyDownloadErrorCarriesACause) {
  auto cause = std::make_exception_ptr(std::runtime_error("socket closed"));
  // Non-null exception_ptr values are equal when they refer to the same exception object, so this
  // shows the pointer is passed on unchanged.
  EXPECT_EQ(E::downloadError("Caught", cause).cause(), cause);
  EXPECT_EQ(E::downloadError("Caught").cause(), nullptr);
}

TEST(ArtifactErrorTest, ThrownAsException) {
  try {
    ArtifactError(E::Forbidden{"u"}).raise();
    // Reached only if raise() came back without throwing.
    FAIL();
  } catch (const ArtifactException& e) {
    EXPECT_STREQ(e.what(), "forbidden: u");
    EXPECT_TRUE(e.error().is<E::Forbidden>());
  }
}

}  // namespace
}  // namespace pelorand::cache
