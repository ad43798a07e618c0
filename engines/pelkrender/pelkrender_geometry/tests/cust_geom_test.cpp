#include "pelkrender_geometry/cust_geom.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace pelkrender_geometry::cust_geom;
using namespace pelkrender_geometry::path_json;
using pelkrender_geometry::path::PathFillMode;

const std::string kNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

std::string geom(std::string_view paths, std::string_view before = "") {
    return "<a:custGeom><a:avLst/><a:gdLst/>" + std::string(before) + "<a:pathLst>" + std::string(paths) +
           "</a:pathLst></a:custGeom>";
}

std::string error_of(std::string_view xml) {
    auto r = parse_cust_geom(xml);
    return r ? std::string("ok") : r.error().to_string();
}

TEST(CustGeom, UndeclaredPrefixReadsLikeDeclared) {
    std::string body = R"(<a:path w="100" h="50"><a:moveTo><a:pt x="0" y="0"/></a:moveTo>)"
                       R"(<a:lnTo><a:pt x="100" y="0"/></a:lnTo><a:close/></a:path>)";
    std::string bare = geom(body);
    std::string declared = bare;
    declared.insert(std::string("<a:custGeom").size(), " " + kNs);
    auto a = parse_cust_geom(bare);
    auto b = parse_cust_geom(declared);
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(*a, (Path{100, 50, {Subpath{true, {M{{0, 0}}, L{{100, 0}}}}}}));
    // Unprefixed names read too.
    auto c = parse_cust_geom("<custGeom><pathLst/></custGeom>");
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, Path{});
}

TEST(CustGeom, ErrorTable) {
    const std::string pt = R"(<a:moveTo><a:pt x="0" y="0"/></a:moveTo>)";
    const std::string guides = "custom outlines with guides are unsupported";
    struct Case {
        const char* name;
        std::string xml;
        std::string want;
    };
    const Case cases[] = {
        {"two undeclared prefixes", "<a:custGeom><b:pathLst/></a:custGeom>", "undeclared namespace prefix `b`"},
        {"two elements in fragment", "<a:custGeom/><a:custGeom/>", "expected a single custGeom element"},
        {"doctype", "<!DOCTYPE x><custGeom/>", "document type declarations are not allowed"},
        {"not custGeom", "<a:prstGeom/>", "expected a custGeom element"},
        {"gd in gdLst without pathLst", "<a:custGeom><a:gdLst><a:gd/></a:gdLst></a:custGeom>", guides},
        {"av in avLst", "<a:custGeom><a:avLst><a:gd/></a:avLst><a:pathLst/></a:custGeom>", guides},
        {"missing pathLst", "<a:custGeom><a:avLst/></a:custGeom>", "missing pathLst"},
        {"duplicate pathLst", "<a:custGeom><a:pathLst/><a:rect/><a:pathLst/></a:custGeom>", "duplicate pathLst"},
        {"other element in pathLst", geom("<a:path/><a:rect/>"), "pathLst contains an element other than path"},
        {"negative w", geom(R"(<a:path w="-1"/>)"), "invalid w extent"},
        {"inf h", geom(R"(<a:path h="inf"/>)"), "invalid h extent"},
        {"hex w", geom(R"(<a:path w="0x10"/>)"), "invalid w extent"},
        {"w then 0", geom(R"(<a:path w="100"/><a:path/>)"),
         "cannot mix proportional and unscaled coordinates on one axis"},
        {"fill Norm", geom(R"(<a:path fill="Norm"/>)"), "unknown path fill mode"},
        {"stroke TRUE", geom(R"(<a:path stroke="TRUE"/>)"), "expected a boolean stroke attribute"},
        {"unknown command", geom("<a:path><a:arc/></a:path>"), "unexpected path command arc"},
        {"guide as x", geom(R"(<a:path><a:moveTo><a:pt x="w" y="0"/></a:moveTo></a:path>)"), guides},
        {"guide as arc operand", geom(R"(<a:path><a:arcTo wR="wd2" hR="1" stAng="0" swAng="0"/></a:path>)"), guides},
        {"inf x", geom(R"(<a:path><a:moveTo><a:pt x="inf" y="0"/></a:moveTo></a:path>)"), "invalid x operand"},
        {"space in y", geom(R"(<a:path><a:moveTo><a:pt x="1" y=" 1"/></a:moveTo></a:path>)"), "invalid y operand"},
        {"missing y", geom(R"(<a:path><a:moveTo><a:pt x="1"/></a:moveTo></a:path>)"), "missing y operand"},
        {"missing swAng", geom(R"(<a:path><a:arcTo wR="1" hR="1" stAng="0"/></a:path>)"), "missing swAng operand"},
        {"empty lnTo", geom("<a:path>" + pt + "<a:lnTo/></a:path>"), "missing command point"},
        {"lnTo with a non-point", geom("<a:path>" + pt + "<a:lnTo><a:ptx/></a:lnTo></a:path>"),
         "missing command point"},
        {"lnTo with two points",
         geom("<a:path>" + pt + R"(<a:lnTo><a:pt x="1" y="1"/><a:pt x="2" y="2"/></a:lnTo></a:path>)"),
         "unexpected extra command point"},
        {"quad with one point", geom("<a:path>" + pt + R"(<a:quadBezTo><a:pt x="1" y="1"/></a:quadBezTo></a:path>)"),
         "missing command point"},
        {"huge coordinate fails validation",
         geom(R"(<a:path><a:moveTo><a:pt x="1e19" y="0"/></a:moveTo></a:path>)"),
         "invalid path command or coordinate"},
        {"negative radius fails validation", geom(R"(<a:path><a:arcTo wR="-1" hR="1" stAng="0" swAng="1"/></a:path>)"),
         "invalid path command or coordinate"},
        {"unclosed", "<custGeom><pathLst>", "unexpected end of document inside an element"},
    };
    for (const auto& c : cases) {
        std::string got = error_of(c.xml);
        if (c.want.starts_with("undeclared") || c.want.starts_with("unexpected end"))
            EXPECT_NE(got.find(c.want), std::string::npos) << c.name << ": " << got;
        else
            EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(CustGeom, ReadsCommandsNumbersAndImplicitMoves) {
    auto r = parse_cust_geom(geom(
        R"(<a:path fill="darken" stroke="false" extrusionOk="0">)"
        R"(<a:lnTo><a:pt x="1e3" y="-0"/></a:lnTo>)"
        R"(<a:moveTo><a:pt x="+5" y=".5"/></a:moveTo><a:close/><a:close/>)"
        R"(<a:quadBezTo><a:pt x="1" y="2"/><a:pt x="3" y="4"/></a:quadBezTo>)"
        R"(<a:cubicBezTo><a:pt x="1" y="2"/><a:pt x="3" y="4"/><a:pt x="5" y="6"/></a:cubicBezTo>)"
        R"(<a:arcTo wR="10" hR="20" stAng="5400000" swAng="-2700000"/>)"
        R"(</a:path>)",
        "<a:ahLst/><a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"r\" b=\"b\"/>"));
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->subpaths.size(), 3u);
    const auto& s0 = r->subpaths[0];
    EXPECT_EQ(s0, (Subpath{false, {M{{0, 0}}, L{{1000, 0}}}, PathFillMode::Darken, false}));
    EXPECT_FALSE(std::signbit(std::get<L>(s0.segments[1]).p.y));
    EXPECT_EQ(r->subpaths[1], (Subpath{true, {M{{5, 0.5}}}, PathFillMode::Darken, false}));
    EXPECT_EQ(r->subpaths[2], (Subpath{false,
                                       {M{{5, 0.5}}, Q{{1, 2}, {3, 4}}, C{{1, 2}, {3, 4}, {5, 6}}, A{10, 20, 90, -45}},
                                       PathFillMode::Darken,
                                       false}));
}

TEST(CustGeom, LaterPathElementsRescaled) {
    auto r = parse_cust_geom(geom(
        R"(<a:path w="100" h="50"><a:moveTo><a:pt x="10" y="10"/></a:moveTo></a:path>)"
        R"(<a:path w="200" h="50"><a:moveTo><a:pt x="100" y="10"/></a:moveTo>)"
        R"(<a:arcTo wR="100" hR="100" stAng="0" swAng="5400000"/><a:arcTo wR="1" hR="1" stAng="0" swAng="0"/></a:path>)"));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->w, 100);
    ASSERT_EQ(r->subpaths.size(), 2u);
    EXPECT_EQ(r->subpaths[0].segments[0], Segment(M{{10, 10}}));
    const auto& s = r->subpaths[1].segments;
    ASSERT_EQ(s.size(), 5u);  // the move and four curves; the zero arc is gone
    EXPECT_EQ(s[0], Segment(M{{50, 10}}));
    // The quarter arc from (100, 10) ends at (0, 110) before halving x.
    EXPECT_EQ(std::get<C>(s[4]).p, (Point{0, 110}));
}

TEST(CustGeom, Writing) {
    Path p{0.5, 0.4,
           {Subpath{true, {M{{0.5, -0.5}}, L{{1.4, 2}}}},
            Subpath{false, {M{{0, 0}}, Q{{1, 2}, {3, 4}}}},
            Subpath{true, {M{{0, 0}}, C{{1, 2}, {3, 4}, {5, 6}}, A{10, 20, -30, 90}}},
            Subpath{false, {M{{1e19, 0}}}, PathFillMode::None, false},
            Subpath{false, {M{{0, 0}}}}}};
    EXPECT_EQ(path_to_cust_geom_xml(p, "a"),
              R"(<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/><a:pathLst>)"
              R"(<a:path w="1"><a:moveTo><a:pt x="1" y="-1"/></a:moveTo><a:lnTo><a:pt x="1" y="2"/></a:lnTo><a:close/>)"
              R"(<a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:quadBezTo><a:pt x="1" y="2"/><a:pt x="3" y="4"/></a:quadBezTo>)"
              R"(<a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:cubicBezTo><a:pt x="1" y="2"/><a:pt x="3" y="4"/><a:pt x="5" y="6"/></a:cubicBezTo>)"
              R"(<a:arcTo wR="10" hR="20" stAng="-1800000" swAng="5400000"/><a:close/></a:path>)"
              R"(<a:path w="1" fill="none" stroke="0"><a:moveTo><a:pt x="9223372036854775807" y="0"/></a:moveTo></a:path>)"
              R"(<a:path w="1"><a:moveTo><a:pt x="0" y="0"/></a:moveTo></a:path>)"
              R"(</a:pathLst></a:custGeom>)");
    EXPECT_EQ(path_to_cust_geom_xml(Path{}, ""),
              R"(<custGeom><avLst/><gdLst/><ahLst/><cxnLst/><rect l="0" t="0" r="r" b="b"/><pathLst></pathLst></custGeom>)");
}

TEST(CustGeom, RoundTrip) {
    const Path cases[] = {
        Path{},
        Path{21600, 21600,
             {Subpath{true, {M{{0, 0}}, L{{21600, 0}}, A{100, 200, 90, -45}, Q{{1, 2}, {3, 4}}}},
              Subpath{false, {M{{5, 6}}, C{{1, 2}, {3, 4}, {-5, -6}}}, PathFillMode::LightenLess, false},
              Subpath{true, {M{{5, 6}}}, PathFillMode::LightenLess, false}}},
        Path{0, 7, {Subpath{true, {M{{-3, 4}}}, PathFillMode::None, true}}},
    };
    for (const auto& p : cases) {
        for (std::string_view prefix : {"a", "", "x"}) {
            auto back = parse_cust_geom(path_to_cust_geom_xml(p, prefix));
            ASSERT_TRUE(back) << back.error().to_string();
            EXPECT_EQ(*back, p) << prefix;
        }
    }
}

}  // namespace
