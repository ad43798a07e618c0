#include <gtest/gtest.h>

#include <string>

#include "pelkrender_metafile/metafile.hpp"

namespace pelkrender_metafile {
namespace {

base::Bytes emf_header(std::size_t size) {
    base::Bytes b(size, 0);
    b[0] = 1;
    if (size >= 44) b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
    return b;
}

TEST(Metafile, RecognisesSignaturesAndContentTypes) {
    const base::Bytes placeable = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
    const base::Bytes standard = {1, 0, 9, 0, 0, 3};
    const base::Bytes plain = {1, 2, 3};
    struct Case {
        base::Bytes bytes;
        std::string type;
        bool metafile;
    } cases[] = {
        {emf_header(44), "", true},
        {emf_header(43), "", false},
        {placeable, "image/png", true},
        {standard, "", true},
        {plain, "image/wmf", true},
        {plain, "IMAGE/EMF", true},
        {plain, "application/x-wmf", true},
        {plain, "image/emf; x=1", false},
        {plain, " image/emf", false},
        {plain, "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_metafile(c.bytes, c.type), c.metafile) << c.type;
}

TEST(Metafile, DecodeRefusesEveryPicture) {
    const base::Bytes plain = {1, 2, 3};
    EXPECT_EQ(decode(plain, "").error(), "image is not a WMF or EMF metafile");
    EXPECT_EQ(decode(plain, "image/png").error(), "image is not a WMF or EMF metafile");
    EXPECT_EQ(decode(emf_header(64), "image/png").error(), "metafile playback is not available yet");
    EXPECT_EQ(decode(plain, "image/x-emf").error(), "metafile playback is not available yet");
}

}  // namespace
}  // namespace pelkrender_metafile
