// Text inside switched-off optional content of PDF pages, over hand-built PDF objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "pdf_objects.hpp"
#include "pelk/visibility.hpp"

using namespace pelk::visibility;
namespace obj = pelkpdf_ir::object;

namespace {

using namespace pelk_test::pdf;

obj::Object form(const std::string& content, std::map<std::string, obj::Object, std::less<>> entries = {}) {
    entries["Subtype"] = name("Form");
    return stream(std::move(entries), content);
}

// Groups 1 (off, "Notes"), 2 (on, "Print"), 3 (off, UTF-16 name); memberships 10 (1 and 2, no P), 11 (same, AllOn).
struct Doc {
    FakeFile file;
    OffSet off{obj::Ref{1, 0}, obj::Ref{3, 0}};
    obj::Dict resources;
    Doc() {
        file.objects[{1, 0}] = dict({{"Type", name("OCG")}, {"Name", str("Notes")}});
        file.objects[{2, 0}] = dict({{"Type", name("OCG")}, {"Name", str("Print")}});
        file.objects[{3, 0}] = dict({{"Type", name("OCG")}, {"Name", str(std::string("\xFE\xFF\x00Z\x00\xFC", 6))}});
        file.objects[{10, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", array({ref(1), ref(2)})}});
        file.objects[{11, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", array({ref(1), ref(2)})}, {"P", name("AllOn")}});
        file.objects[{12, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", ref(3)}, {"P", name("AnyOn")}});
        resources.entries["Properties"] = dict({{"L1", ref(1)}, {"L2", ref(2)}, {"L3", ref(3)}, {"M0", ref(10)},
                                                {"M1", ref(11)}, {"M2", ref(12)}});
    }
    HiddenTextMap scan(const std::string& content) {
        HiddenTextMap hidden;
        ScanContext ctx{file, off, hidden};
        scan_pdf_content(ctx, content, resources, std::nullopt, 0);
        return hidden;
    }
};

}  // namespace

TEST(HiddenPdfContent, OffGroupsAndMemberships) {
    Doc d;
    EXPECT_EQ(d.scan("/OC /L1 BDC (in notes) Tj EMC (after) Tj"), (HiddenTextMap{{"Notes", "in notes"}}));
    EXPECT_EQ(d.scan("/OC /L2 BDC (printed) Tj EMC"), HiddenTextMap{});
    EXPECT_EQ(d.scan("/OC /L3 BDC [(a) -200 (b)] TJ EMC"), (HiddenTextMap{{"Z\xC3\xBC", "ab"}}));
    // One group on, one off: visible by default (AnyOn), hidden under AllOn with the first group's name.
    EXPECT_EQ(d.scan("/OC /M0 BDC (x) Tj EMC"), HiddenTextMap{});
    EXPECT_EQ(d.scan("/OC /M1 BDC (x) Tj EMC"), (HiddenTextMap{{"Notes", "x"}}));
    EXPECT_EQ(d.scan("/OC /M2 BDC (y) Tj EMC"), (HiddenTextMap{{"Z\xC3\xBC", "y"}}));
    // A visible block inside a hidden one stays hidden; two blocks of one label are joined by a space.
    EXPECT_EQ(d.scan("/OC /L1 BDC (one) Tj /OC /L2 BDC (two) ' EMC EMC /OC /L1 BDC 1 2 (three) \" EMC"),
              (HiddenTextMap{{"Notes", "one two three"}}));
    // Other marked content inherits; unknown properties push the current label; EMC past the end is harmless.
    EXPECT_EQ(d.scan("EMC /OC /L1 BDC /Span BMC /OC /Nope BDC (deep) Tj EMC EMC EMC (out) Tj"),
              (HiddenTextMap{{"Notes", "deep"}}));
    // Inline image data is skipped, even when it looks like text.
    EXPECT_EQ(d.scan("/OC /L1 BDC BI /W 1 ID (fake) Tj EI (real) Tj EMC"), (HiddenTextMap{{"Notes", "real"}}));
}

TEST(HiddenPdfContent, LabelsOfReferences) {
    Doc d;
    EXPECT_EQ(optional_content_groups(d.off, d.file, ref(1)), "Notes");
    EXPECT_EQ(optional_content_groups(d.off, d.file, ref(2)), std::nullopt);
    EXPECT_EQ(optional_content_groups(d.off, d.file, name("L1")), std::nullopt);  // not a reference
    EXPECT_EQ(optional_content_groups(d.off, d.file, ref(99)), std::nullopt);     // does not resolve
    d.file.objects[{20, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", array({ref(1), ref(2)})}, {"P", name("AllOff")}});
    d.file.objects[{21, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", array({ref(2)})}, {"P", name("AnyOff")}});
    d.file.objects[{22, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", array({})}});
    d.file.objects[{23, 0}] = dict({{"Type", name("OCG")}});  // off, without a name
    d.off.insert(obj::Ref{23, 0});
    EXPECT_EQ(optional_content_groups(d.off, d.file, ref(20)), "Notes");
    EXPECT_EQ(optional_content_groups(d.off, d.file, ref(21)), "Print");
    EXPECT_EQ(optional_content_groups(d.off, d.file, ref(22)), std::nullopt);
    EXPECT_EQ(optional_content_groups(d.off, d.file, ref(23)), "");
    EXPECT_EQ(first_group_name(d.file, array({})), "");
}

TEST(HiddenPdfContent, FormsInheritTheLabelAndNestAtMost32Deep) {
    Doc d;
    d.resources.entries["XObject"] = dict({{"Fm1", form("(form text) Tj")}});
    EXPECT_EQ(d.scan("/Fm1 Do /OC /L1 BDC /Fm1 Do EMC"), (HiddenTextMap{{"Notes", "form text"}}));

    // Form k draws form k+1; form 33 is the first that nothing reads.
    for (std::uint32_t k = 1; k <= 40; ++k) {
        const std::string content = "(f" + std::to_string(k) + ") Tj /Next Do";
        d.file.objects[{100 + k, 0}] = form(content, {{"Resources", dict({{"XObject", dict({{"Next", ref(101 + k)}})}})}});
    }
    d.resources.entries["XObject"] = dict({{"Fm1", ref(101)}});
    const HiddenTextMap deep = d.scan("/OC /L1 BDC /Fm1 Do EMC");
    ASSERT_EQ(deep.size(), 1u);
    const std::string& text = deep.at("Notes");
    EXPECT_NE(text.find("f32"), std::string::npos);
    EXPECT_EQ(text.find("f33"), std::string::npos);
}

TEST(HiddenPdfContent, OperandStackIsBounded) {
    Doc d;
    std::string content = "/OC /L1 BDC ";
    for (int i = 0; i < 5000; ++i) content += "(w) ";
    content += "TJ EMC";
    const HiddenTextMap hidden = d.scan(content);
    EXPECT_EQ(hidden.at("Notes").size(), 4096u - 0);  // two operands of BDC were cleared; 4,096 strings kept
}

TEST(HiddenPdfContent, FormsDrawnTwicePerLevelStayWithinTheBudget) {
    // Without a budget a form drawing itself twice would be read 2^33 times.
    Doc d;
    d.file.objects[{200, 0}] = form("(t) Tj /Me Do /Me Do", {{"Resources", dict({{"XObject", dict({{"Me", ref(200)}})}})}});
    d.resources.entries["XObject"] = dict({{"Me", ref(200)}});
    const HiddenTextMap hidden = d.scan("/OC /L1 BDC /Me Do EMC");
    const std::string& text = hidden.at("Notes");
    EXPECT_EQ(std::count(text.begin(), text.end(), 't'), static_cast<long>(kMaxFormScans));
}

namespace {

TEST(VisibilityOffSet, FromTheCatalogue) {
    FakeFile file;
    file.objects[{20, 0}] = array({ref(1), ref(2), ref(3), ref(4)});
    file.objects[{21, 0}] = name("OFF");
    struct Case {
        std::string what;
        obj::Object config;
        OffSet want;
    };
    const std::vector<Case> cases{
        {"OFF list", dict({{"OFF", array({ref(3), name("x"), ref(1)})}}), {obj::Ref{1, 0}, obj::Ref{3, 0}}},
        {"BaseState ON keeps the OFF list", dict({{"BaseState", name("ON")}, {"OFF", array({ref(2)})}}), {obj::Ref{2, 0}}},
        {"BaseState OFF: all but ON", dict({{"BaseState", name("OFF")}, {"ON", array({ref(2)})}}),
         {obj::Ref{1, 0}, obj::Ref{3, 0}, obj::Ref{4, 0}}},
        {"BaseState OFF by reference", dict({{"BaseState", ref(21)}, {"ON", array({ref(1), ref(3), ref(4)})}}), {obj::Ref{2, 0}}},
        {"no OFF list", dict({}), {}},
    };
    for (const Case& c : cases) {
        obj::Dict catalog;
        catalog.entries["OCProperties"] = dict({{"OCGs", ref(20)}, {"D", c.config}});
        EXPECT_EQ(optional_content_off_set(file, catalog), c.want) << c.what;
    }
    EXPECT_TRUE(optional_content_off_set(file, obj::Dict{}).empty());
    obj::Dict no_config;
    no_config.entries["OCProperties"] = dict({{"OCGs", ref(20)}});
    EXPECT_TRUE(optional_content_off_set(file, no_config).empty());
}

}  // namespace
