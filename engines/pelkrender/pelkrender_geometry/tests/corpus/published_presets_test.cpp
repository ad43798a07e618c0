// The built-in preset table against the published definitions file itself
// (read from the shared data folder when it is there): the compact built-in
// copy must hold the same definitions, name for name.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pelkrender_geometry/presets.hpp"

namespace {

using namespace pelkrender_geometry;

const std::string kPublished = PELK_SOURCE_ROOT "/../shared/data/ecma-376/presetShapeDefinitions.xml";

TEST(PublishedPresets, BuiltinTableMatchesPublishedFile) {
    std::ifstream in(kPublished, std::ios::binary);
    if (!in) GTEST_SKIP() << "published definitions not found at " << kPublished;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    auto table = presets::parse_preset_definitions(text);
    ASSERT_TRUE(table) << table.error();
    auto names = presets::preset_names();
    ASSERT_EQ(table->size(), names.size());
    for (const auto& name : names) {
        auto it = table->find(name);
        ASSERT_NE(it, table->end()) << name;
        EXPECT_EQ(it->second, *presets::preset(name)) << name;
    }
}

}  // namespace
