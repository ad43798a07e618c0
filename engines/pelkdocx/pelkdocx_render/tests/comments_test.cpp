#include <gtest/gtest.h>

#include "pelkdocx_render/comments.hpp"

using pelkdocx_render::comments::CommentMode;
using pelkdocx_render::comments::from_str;

TEST(CommentMode, ReadsTheThreeExactNames) {
    EXPECT_EQ(from_str("none"), CommentMode::None);
    EXPECT_EQ(from_str("annotations"), CommentMode::Annotations);
    EXPECT_EQ(from_str("balloons"), CommentMode::Balloons);
    for (const char* bad : {"", "None", "BALLOONS", " none", "annotation", "balloons\n", "margin"}) {
        auto r = from_str(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().text, bad);
    }
    EXPECT_EQ(from_str("Balloons").error().to_string(),
              "unknown comment mode \"Balloons\": expected annotations, balloons, or none");
}
