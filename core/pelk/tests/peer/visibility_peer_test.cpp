// PDFs with switched-off optional content, written from the same objects the
// scan reads: the text the scan labels hidden is text `pdftotext` does not
// show, and the text it leaves alone is shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../pdf_objects.hpp"
#include "pelk/visibility.hpp"
#include "test_support/peer.hpp"

namespace {

namespace peer = test_support::peer;
using namespace pelk::visibility;

using namespace pelk_test::pdf;
using Objects = FakeFile;
obj::Object num(std::int64_t v) { return obj::Object{v}; }

// PDF syntax of an object (strings are plain ASCII here).
std::string write(const obj::Object& o) {
    if (o.is_null()) return "null";
    if (const auto* r = o.ref()) return std::to_string(r->num) + " " + std::to_string(r->gen) + " R";
    if (const auto* n = o.name()) return "/" + n->bytes;
    if (const auto* s = o.string()) return "(" + s->bytes + ")";
    if (const auto* i = std::get_if<std::int64_t>(&o.value)) return std::to_string(*i);
    if (const auto* a = o.array()) {
        std::string out = "[";
        for (const auto& item : a->items) out += write(item) + " ";
        return out + "]";
    }
    auto write_dict = [](const obj::Dict& d, std::string extra) {
        std::string out = "<<";
        for (const auto& [k, v] : d.entries) out += " /" + k + " " + write(v);
        return out + extra + " >>";
    };
    if (const auto* s = o.stream()) {
        const std::string content(base::as_text(s->raw));
        return write_dict(s->dict, " /Length " + std::to_string(content.size())) + "\nstream\n" + content + "\nendstream";
    }
    if (const auto* d = o.dict()) return write_dict(*d, "");
    return "null";
}

// Objects 1..n in order, object 1 the catalogue.
std::string pdf_file(const Objects& file) {
    std::string out = "%PDF-1.5\n";
    std::vector<std::size_t> offsets;
    for (const auto& [r, o] : file.objects) {
        offsets.push_back(out.size());
        out += std::to_string(r.num) + " 0 obj\n" + write(o) + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t off : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

std::string line(int y, const std::string& text) {
    return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET ";
}

struct Case {
    std::string what;
    obj::Object config;  // the default configuration
    std::string content;
    HiddenTextMap hidden;
    std::vector<std::string> left_out;  // the hidden lines
    std::vector<std::string> shown;
};

TEST(VisibilityPeer, HiddenTextIsWhatPdftotextLeavesOut) {
    if (!peer::executable("/usr/bin/pdftotext")) GTEST_SKIP() << "no pdftotext";
    peer::TempDir dir("pelk_visibility_peer");
    ASSERT_TRUE(dir.ok());
    const std::vector<Case> cases{
        {"OFF list, memberships and a form",
         dict({{"OFF", array({ref(5)})}}),
         line(700, "Visible words") + "/OC /L1 BDC " + line(680, "Hidden notes") + "EMC /OC /L2 BDC " +
             line(660, "Printed words") + "EMC /OC /M1 BDC " + line(640, "Policy words") + "EMC /OC /M0 BDC " +
             line(620, "Anyon words") + "EMC /OC /L1 BDC /Fm1 Do EMC",
         {{"Notes", "Hidden notes Policy words Form words"}},
         {"Hidden notes", "Policy words", "Form words"},
         {"Visible words", "Printed words", "Anyon words"}},
        {"BaseState OFF with an ON list",
         dict({{"BaseState", name("OFF")}, {"ON", array({ref(6)})}}),
         "/OC /L1 BDC " + line(700, "Notes words") + "EMC /OC /L2 BDC " + line(680, "Printed words") +
             "EMC /OC /M2 BDC " + line(660, "Anyoff words") + "EMC " + line(640, "Plain words"),
         {{"Notes", "Notes words"}, {"Print", "Anyoff words"}},
         {"Notes words", "Anyoff words"},
         {"Printed words", "Plain words"}},
    };
    for (const Case& c : cases) {
        Objects file;
        const auto font = dict({{"F1", ref(7)}});
        file.objects[{1, 0}] = dict({{"Type", name("Catalog")},
                                     {"Pages", ref(2)},
                                     {"OCProperties", dict({{"OCGs", array({ref(5), ref(6)})}, {"D", c.config}})}});
        file.objects[{2, 0}] = dict({{"Type", name("Pages")}, {"Kids", array({ref(3)})}, {"Count", num(1)}});
        const auto resources = dict({{"Font", font},
                                     {"Properties", dict({{"L1", ref(5)}, {"L2", ref(6)}, {"M0", ref(9)}, {"M1", ref(8)},
                                                          {"M2", ref(10)}})},
                                     {"XObject", dict({{"Fm1", ref(11)}})}});
        file.objects[{3, 0}] = dict({{"Type", name("Page")},
                                     {"Parent", ref(2)},
                                     {"MediaBox", array({num(0), num(0), num(612), num(792)})},
                                     {"Contents", ref(4)},
                                     {"Resources", resources}});
        file.objects[{4, 0}] = stream({}, c.content);
        file.objects[{5, 0}] = dict({{"Type", name("OCG")}, {"Name", str("Notes")}});
        file.objects[{6, 0}] = dict({{"Type", name("OCG")}, {"Name", str("Print")}});
        file.objects[{7, 0}] = dict({{"Type", name("Font")}, {"Subtype", name("Type1")}, {"BaseFont", name("Helvetica")}});
        file.objects[{8, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", array({ref(5), ref(6)})}, {"P", name("AllOn")}});
        file.objects[{9, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", array({ref(5), ref(6)})}});
        file.objects[{10, 0}] = dict({{"Type", name("OCMD")}, {"OCGs", array({ref(6)})}, {"P", name("AnyOff")}});
        file.objects[{11, 0}] = stream({{"Type", name("XObject")},
                                        {"Subtype", name("Form")},
                                        {"BBox", array({num(0), num(0), num(612), num(792)})},
                                        {"Resources", dict({{"Font", font}})}},
                                       line(600, "Form words"));

        // What the scan finds through the catalogue's OFF set.
        const obj::Dict& catalog = *file.objects[{1, 0}].dict();
        const OffSet off = optional_content_off_set(file, catalog);
        HiddenTextMap hidden;
        ScanContext context{file, off, hidden};
        const auto page = file.load_object({3, 0});
        scan_pdf_content(context, c.content, *file.dict_in(*page.dict(), "Resources"), std::nullopt, 0);
        EXPECT_EQ(hidden, c.hidden) << c.what;

        // What pdftotext shows of the same objects written as a file.
        const auto path = dir.path() / "case.pdf";
        peer::write_file(path, pdf_file(file));
        const auto shown = peer::run("pdftotext '" + path.string() + "' - 2>/dev/null");
        ASSERT_EQ(shown.status, 0) << c.what;
        for (const std::string& text : c.shown) EXPECT_NE(shown.out.find(text), std::string::npos) << c.what << ": " << text;
        for (const std::string& text : c.left_out) EXPECT_EQ(shown.out.find(text), std::string::npos) << c.what << ": " << text;
    }
}

}  // namespace
