#include "base/xml_pull.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xp = base::xml_pull;

namespace {

struct Seen {
    xp::EventKind kind;
    std::size_t start, end;
    std::string content;
    std::string name;
};

// Reads to Eof (included) or the first error.
std::vector<Seen> events(std::string_view doc, xp::Options o = {}, std::optional<xp::Error>* err = nullptr) {
    xp::Reader r(doc, o);
    std::vector<Seen> out;
    for (;;) {
        auto e = r.next();
        if (!e) {
            if (err) *err = e.error();
            return out;
        }
        out.push_back({e->kind, e->start, e->end, std::string(e->content), std::string(e->name())});
        EXPECT_EQ(e->raw, doc.substr(e->start, e->end - e->start));
        if (e->kind == xp::EventKind::Eof) return out;
    }
}

xp::Error error_of(std::string_view doc, xp::Options o = {}) {
    std::optional<xp::Error> err;
    events(doc, o, &err);
    EXPECT_TRUE(err.has_value()) << doc;
    return err.value_or(xp::Error{});
}

std::string kinds(const std::vector<Seen>& ev) {
    std::string s;
    for (auto& e : ev) {
        if (!s.empty()) s += ' ';
        s += xp::kind_name(e.kind);
    }
    return s;
}

}  // namespace

TEST(XmlPull, EveryEventKindWithSpans) {
    std::string doc =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY x \"y>\">]>"
        "<root a=\"1\"><!-- c --><?pi data?><![CDATA[<raw>]]>t&amp;u<e/></root>";
    auto ev = events(doc);
    EXPECT_EQ(kinds(ev), "Decl Text DocType Start Comment PI CData Text GeneralRef Text Empty End Eof");
    EXPECT_EQ(ev[0].content, "xml version=\"1.0\"");
    EXPECT_EQ(ev[0].name, "xml");
    EXPECT_EQ(ev[2].content, "root [<!ENTITY x \"y>\">]");
    EXPECT_EQ(ev[3].content, "root a=\"1\"");
    EXPECT_EQ(ev[3].name, "root");
    EXPECT_EQ(ev[4].content, " c ");
    EXPECT_EQ(ev[5].name, "pi");
    EXPECT_EQ(ev[5].content, "pi data");
    EXPECT_EQ(ev[6].content, "<raw>");
    EXPECT_EQ(ev[7].content, "t");
    EXPECT_EQ(ev[8].content, "amp");
    EXPECT_EQ(ev[9].content, "u");
    EXPECT_EQ(ev[10].content, "e");
    EXPECT_EQ(ev[11].name, "root");
    // Spans tile the input and the end-of-input event sits at its end.
    std::size_t at = 0;
    for (auto& e : ev) {
        EXPECT_EQ(e.start, at);
        at = e.end;
    }
    EXPECT_EQ(ev.back().start, doc.size());
}

TEST(XmlPull, TextIsNeverTrimmedAndReferencesArriveAlone) {
    auto ev = events("<a>  x &lt;&#65;&#x42; y \r\n</a>");
    ASSERT_EQ(kinds(ev), "Start Text GeneralRef GeneralRef GeneralRef Text End Eof");
    EXPECT_EQ(ev[1].content, "  x ");
    EXPECT_EQ(ev[2].content, "lt");
    EXPECT_EQ(ev[3].content, "#65");
    EXPECT_EQ(ev[4].content, "#x42");
    EXPECT_EQ(ev[5].content, " y \r\n");
}

TEST(XmlPull, ByteOrderMarkSkippedButCounted) {
    auto ev = events("\xEF\xBB\xBF<a/>");
    ASSERT_EQ(kinds(ev), "Empty Eof");
    EXPECT_EQ(ev[0].start, 3u);
    EXPECT_EQ(ev[0].end, 7u);
    // Only at the very start.
    auto ev2 = events("<a>\xEF\xBB\xBF</a>");
    EXPECT_EQ(kinds(ev2), "Start Text End Eof");
}

TEST(XmlPull, StartEmptyAndEndTagsStayDistinct) {
    auto ev = events("<a><b x='1' /><c></c>< /a>", {}, nullptr);
    // "< /a>" is not a tag: the reader refuses it.
    auto err = error_of("<a><b x='1' /><c></c>< /a>");
    EXPECT_EQ(err.code, xp::ErrorCode::InvalidName);
    ev = events("<a><b x='1' /><c></c></a >");
    ASSERT_EQ(kinds(ev), "Start Empty Start End End Eof");
    EXPECT_EQ(ev[1].content, "b x='1' ");
    EXPECT_EQ(ev[1].name, "b");
    EXPECT_EQ(ev[4].content, "a");  // trailing white space of an end tag dropped
}

TEST(XmlPull, EndOfInputArrivesWithElementsOpen) {
    // Unclosed elements are not an error of the reader: the end of input
    // arrives as an event and depth() tells how many stay open.
    auto ev = events("<a><b>text");
    EXPECT_EQ(kinds(ev), "Start Start Text Eof");
    xp::Reader r("<a><b/><c>");
    while (r.next()->kind != xp::EventKind::Eof) {
    }
    EXPECT_EQ(r.depth(), 2u);
    EXPECT_EQ(kinds(events("")), "Eof");
}

TEST(XmlPull, EndTagChecks) {
    auto e = error_of("<a><b></a></b>");
    EXPECT_EQ(e.code, xp::ErrorCode::MismatchedEndTag);
    EXPECT_EQ(e.position, 6u);
    EXPECT_EQ(e.message, "end tag </a> does not match start tag <b> at byte 6");

    e = error_of("<a/></a>");
    EXPECT_EQ(e.code, xp::ErrorCode::UnmatchedEndTag);
    EXPECT_EQ(e.message, "end tag </a> with no open element at byte 4");

    xp::Options lax;
    lax.check_end_names = false;
    EXPECT_EQ(kinds(events("<a><b></a></b>", lax)), "Start Start End End Eof");
    lax.allow_unmatched_ends = true;
    EXPECT_EQ(kinds(events("</x><a></a></y>", lax)), "End Start End End Eof");
    // Names compare byte for byte, prefix included.
    EXPECT_EQ(error_of("<p:a></q:a>").code, xp::ErrorCode::MismatchedEndTag);
}

TEST(XmlPull, DepthLimitCountsEmptyElements) {
    xp::Options o;
    o.max_depth = 3;
    EXPECT_EQ(kinds(events("<a><b><c/></b></a>", o)), "Start Start Empty End End Eof");
    auto e = error_of("<a><b><c><d/></c></b></a>", o);
    EXPECT_EQ(e.code, xp::ErrorCode::TooDeep);
    EXPECT_EQ(e.position, 9u);
    e = error_of("<a><b><c></c><d><e/></d></b></a>", o);
    EXPECT_EQ(e.code, xp::ErrorCode::TooDeep);
    EXPECT_EQ(e.position, 16u);
}

TEST(XmlPull, DanglingAmpersand) {
    auto e = error_of("<a>AT&T</a>");
    EXPECT_EQ(e.code, xp::ErrorCode::InvalidReference);
    EXPECT_EQ(e.position, 5u);
    EXPECT_EQ(error_of("<a>a & b;</a>").code, xp::ErrorCode::InvalidReference);
    EXPECT_EQ(error_of("<a>&;</a>").code, xp::ErrorCode::InvalidReference);
    xp::Options o;
    o.allow_dangling_amp = true;
    auto ev = events("<a>AT&T &amp; x&</a>", o);
    ASSERT_EQ(kinds(ev), "Start Text Text GeneralRef Text Text End Eof");
    EXPECT_EQ(ev[1].content, "AT");
    EXPECT_EQ(ev[2].content, "&T ");
    EXPECT_EQ(ev[5].content, "&");
}

TEST(XmlPull, CommentCheckIsOptional) {
    EXPECT_EQ(kinds(events("<!-- a -- b --><r/>")), "Comment Empty Eof");
    xp::Options o;
    o.check_comments = true;
    EXPECT_EQ(error_of("<!-- a -- b --><r/>", o).code, xp::ErrorCode::InvalidComment);
    EXPECT_EQ(error_of("<!-- a ---><r/>", o).code, xp::ErrorCode::InvalidComment);
    EXPECT_EQ(kinds(events("<!----><r/>", o)), "Comment Empty Eof");
}

TEST(XmlPull, DeclarationAndProcessingInstructions) {
    auto ev = events("<?xml version=\"1.0\" encoding='UTF-8'?><?xml-stylesheet href=\"a\"?><?target?><r/>");
    ASSERT_EQ(kinds(ev), "Decl PI PI Empty Eof");
    EXPECT_EQ(ev[1].name, "xml-stylesheet");
    EXPECT_EQ(ev[2].content, "target");
    xp::Reader r("<?xml version=\"1.0\" encoding='UTF-8'?>");
    auto d = r.next();
    ASSERT_TRUE(d);
    auto attrs = d->attributes();
    std::vector<std::string> got;
    for (auto& a : attrs) got.push_back(std::string(a->name) + "=" + std::string(a->raw_value));
    EXPECT_EQ(got, (std::vector<std::string>{"version=1.0", "encoding=UTF-8"}));
}

TEST(XmlPull, AttributesInDocumentOrderWithOptionalDuplicateCheck) {
    xp::Reader r("<c r=\"A1\" s = '1' t=\"s\" r:id=\"rId1\" s=\"2\"/>");
    auto e = r.next();
    ASSERT_TRUE(e);
    std::vector<std::string> checked;
    for (auto& a : e->attributes()) {
        if (a) {
            checked.push_back(std::string(a->name) + "=" + std::string(a->raw_value));
        } else {
            checked.push_back("error: " + a.error().message);
            EXPECT_EQ(a.error().code, xp::ErrorCode::DuplicateAttribute);
        }
    }
    EXPECT_EQ(checked, (std::vector<std::string>{"r=A1", "s=1", "t=s", "r:id=rId1",
                                                 "error: duplicate attribute \"s\" at byte 36"}));
    std::vector<std::string> unchecked;
    for (auto& a : e->attributes(false)) {
        ASSERT_TRUE(a);
        unchecked.push_back(std::string(a->name));
    }
    EXPECT_EQ(unchecked, (std::vector<std::string>{"r", "s", "t", "r:id", "s"}));
    auto a = e->attributes();
    auto first = a.next();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->position, 3u);
    EXPECT_EQ((*first)->value_position, 6u);
    EXPECT_EQ((*first)->local_name(), "r");
}

TEST(XmlPull, DuplicateCheckOverManyAttributes) {
    std::string tag = "<a";
    for (int i = 0; i < 40; ++i) tag += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    tag += " n3='x' n39='y' n40='z'/>";
    xp::Reader r(tag);
    auto e = r.next();
    ASSERT_TRUE(e);
    std::vector<std::string> errors;
    std::size_t good = 0;
    for (auto& a : e->attributes()) {
        if (a) {
            ++good;
        } else {
            errors.push_back(a.error().message.substr(0, a.error().message.find(" at byte")));
        }
    }
    EXPECT_EQ(good, 41u);
    EXPECT_EQ(errors, (std::vector<std::string>{"duplicate attribute \"n3\"", "duplicate attribute \"n39\""}));
}

TEST(XmlPull, AttributeIteratorReportsMalformedAndGoesOn) {
    struct Case {
        const char* tag;
        std::vector<std::string> expected;  // names, or "!" + error code name
    };
    const Case cases[] = {
        {"<a b c=\"1\">", {"!malformed_attribute", "c"}},
        {"<a b= c=\"1\">", {"!malformed_attribute"}},  // c="1" read as the unquoted value
        {"<a b= 'x' c=\"1\">", {"b", "c"}},
        {"<a b=1 c=\"2\">", {"!malformed_attribute", "c"}},
        {"<a =\"x\" c=\"2\">", {"!malformed_attribute", "c"}},
        {"<a \"x\" c=\"2\">", {"!malformed_attribute", "c"}},
        {"<a 1b=\"x\" c=\"2\">", {"!invalid_name", "c"}},
        {"<a b=\"1\"c=\"2\">", {"b", "c"}},
        {"<a b=\"x>y\" c='\"'>", {"b", "c"}},
        {"<a b=\"1\" / >", {"b", "!malformed_attribute"}},
        {"<a\tb\n=\r'1'>", {"b"}},
    };
    for (const auto& c : cases) {
        xp::Reader r(c.tag);
        auto e = r.next();
        ASSERT_TRUE(e) << c.tag << ": " << e.error().message;
        std::vector<std::string> got;
        for (auto& a : e->attributes()) {
            if (a) {
                got.push_back(std::string(a->name));
            } else {
                got.push_back("!" + std::string(xp::code_name(a.error().code)));
                EXPECT_NE(a.error().message.find(" at byte "), std::string::npos);
            }
        }
        EXPECT_EQ(got, c.expected) << c.tag;
    }
}

TEST(XmlPull, AttributeValueNormalisation) {
    struct Case {
        const char* raw;
        const char* expected;  // nullptr: normalisation fails
    };
    const Case cases[] = {
        {"a&amp;b", "a&b"},
        {"a&amp;b&#9;c", "a&b\tc"},          // a referenced tab stays a tab
        {"x&#10;y", "x\ny"},                // a referenced line feed stays
        {"x\ty\nz", "x y z"},               // literal white space becomes spaces
        {"x\r\ny\rz", "x y z"},             // CR LF is one space
        {"  keep  spaces ", "  keep  spaces "},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"a&nbsp;b", nullptr},
        {"a&amp b", nullptr},
        {"&#0;", nullptr},
        {"&#xD800;", nullptr},
        {"&#X41;", nullptr},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        auto r = xp::normalize_attribute_value(c.raw);
        if (c.expected) {
            ASSERT_TRUE(r) << c.raw << ": " << r.error().message;
            EXPECT_EQ(*r, c.expected) << c.raw;
        } else {
            EXPECT_FALSE(r) << c.raw;
        }
    }
    // The borrowing form hands back the raw value when nothing changes.
    std::string scratch;
    std::string_view raw = "unchanged";
    auto b = xp::normalize_attribute_value(raw, scratch);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data(), raw.data());
    // Attribute::value reports positions in the input.
    xp::Reader r("<a v=\"ok &bad; x\"/>");
    auto e = r.next();
    ASSERT_TRUE(e);
    auto attrs = e->attributes();
    auto a = attrs.next();
    ASSERT_TRUE(a && *a);
    auto v = (*a)->value();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().code, xp::ErrorCode::UnknownEntity);
    EXPECT_EQ(v.error().message, "unknown XML entity: bad");
    EXPECT_EQ(v.error().position, 9u);
}

TEST(XmlPull, ResolveReference) {
    std::array<char, 4> s;
    struct Case {
        const char* name;
        const char* text;   // expected text, or nullptr
        const char* error;  // expected message
    };
    const Case cases[] = {
        {"#65", "A", nullptr},
        {"#x41", "A", nullptr},
        {"#x1F600", "\xF0\x9F\x98\x80", nullptr},
        {"amp", "&", nullptr},
        {"lt", "<", nullptr},
        {"gt", ">", nullptr},
        {"quot", "\"", nullptr},
        {"apos", "'", nullptr},
        {"#X41", nullptr, "invalid character reference: invalid digit found in string"},
        {"#0", nullptr, "invalid character reference: 0x0 character is not permitted in XML"},
        {"#xD800", nullptr, "invalid character reference: `55296` is not a valid codepoint"},
        {"#x110000", nullptr, "invalid character reference: `1114112` is not a valid codepoint"},
        {"#-1", nullptr, "invalid character reference: unexpected number sign"},
        {"#x+1", nullptr, "invalid character reference: unexpected number sign"},
        {"#", nullptr, "invalid character reference: cannot parse integer from empty string"},
        {"#99999999999", nullptr, "invalid character reference: number too large to fit in target type"},
        {"nbsp", nullptr, "unknown XML entity: nbsp"},
        {"Amp", nullptr, "unknown XML entity: Amp"},
        {"", nullptr, "unknown XML entity: "},
    };
    for (const auto& c : cases) {
        auto r = xp::resolve_reference(c.name, s);
        if (c.text) {
            ASSERT_TRUE(r) << c.name;
            EXPECT_EQ(*r, c.text);
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

TEST(XmlPull, UnescapeAndEscape) {
    EXPECT_EQ(xp::unescape("a &lt;b&gt; &#x26; \r\n").value(), "a <b> & \r\n");
    auto bad = xp::unescape("ok &copy; no");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().position, 3u);
    EXPECT_EQ(bad.error().message, "unknown XML entity: copy");
    EXPECT_FALSE(xp::unescape("a & b"));
    EXPECT_EQ(xp::escape("<a href=\"x\">Tom & 'Jerry'</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; &apos;Jerry&apos;&lt;/a&gt;");
    EXPECT_EQ(xp::unescape(xp::escape("<&>\"'")).value(), "<&>\"'");
    // Element text: quotes stay, markup characters are escaped, other bytes pass.
    EXPECT_EQ(xp::escape_text("a<b>&\"c'd \xC3\xA9"), "a&lt;b&gt;&amp;\"c'd \xC3\xA9");
    EXPECT_EQ(xp::unescape(xp::escape_text("x&amp;<y>")).value(), "x&amp;<y>");
}

TEST(XmlPull, NamespaceAwareMode) {
    xp::Options o;
    o.namespaces = true;
    std::string doc =
        "<r xmlns=\"urn:d\" xmlns:p=\"urn:p&amp;1\">"
        "<p:a p:x=\"1\" y=\"2\" xml:lang=\"en\"/>"
        "<b xmlns=\"\"><q:c xmlns:q=\"urn:q\"/><q:d/></b>"
        "<p:e xmlns:p=\"urn:inner\"></p:e>"
        "<p:f/>"
        "</r>";
    xp::Reader r(doc, o);
    std::vector<std::string> got;
    for (;;) {
        auto e = r.next();
        ASSERT_TRUE(e) << e.error().message;
        if (e->kind == xp::EventKind::Eof) break;
        if (!e->is_tag()) continue;
        auto res = r.resolve_element(e->name());
        std::string line = std::string(xp::kind_name(e->kind)) + " " + std::string(e->name()) + " ";
        line += res.binding == xp::Binding::Bound ? std::string(res.uri)
                : res.binding == xp::Binding::Unbound ? "(none)" : "(unknown)";
        line += " " + std::string(res.local);
        if (e->kind == xp::EventKind::Empty && e->name() == "p:a") {
            for (auto& a : e->attributes()) {
                auto ar = r.resolve_attribute(a->name);
                line += " [" + std::string(a->name) + "=" +
                        (ar.binding == xp::Binding::Bound ? std::string(ar.uri) : "-") + "]";
            }
        }
        got.push_back(line);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Start r urn:d r",
                       "Empty p:a urn:p&1 a [p:x=urn:p&1] [y=-] [xml:lang=http://www.w3.org/XML/1998/namespace]",
                       "Start b (none) b",
                       "Empty q:c urn:q c",
                       "Empty q:d (unknown) d",
                       "End b (none) b",
                       "Start p:e urn:inner e",
                       "End p:e urn:inner e",
                       "Empty p:f urn:p&1 f",
                       "End r urn:d r",
                   }));
    EXPECT_EQ(r.namespace_of("xmlns"), xp::kXmlnsNamespace);
    EXPECT_EQ(r.resolve_attribute("xmlns").uri, xp::kXmlnsNamespace);
}

TEST(XmlPull, NamespaceDeclarationThatCannotBeNormalised) {
    xp::Options o;
    o.namespaces = true;
    auto e = error_of("<r xmlns:p=\"urn:&bad;\"/>", o);
    EXPECT_EQ(e.code, xp::ErrorCode::InvalidNamespace);
    EXPECT_EQ(e.position, 16u);
}

TEST(XmlPull, ErrorsAreStickyAndEofRepeats) {
    xp::Reader r("<a></b>");
    ASSERT_TRUE(r.next());
    auto e1 = r.next();
    auto e2 = r.next();
    ASSERT_FALSE(e1);
    ASSERT_FALSE(e2);
    EXPECT_EQ(e1.error().message, e2.error().message);
    xp::Reader ok("<a/>");
    ASSERT_TRUE(ok.next());
    for (int i = 0; i < 3; ++i) {
        auto e = ok.next();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, xp::EventKind::Eof);
    }
}

// Malformed inputs: each gives one clear error with its byte position.
TEST(XmlPull, MalformedInputs) {
    struct Case {
        std::string doc;
        xp::ErrorCode code;
        std::size_t position;
    };
    using C = xp::ErrorCode;
    const Case cases[] = {
        {"<", C::UnexpectedEof, 0},
        {"<a", C::UnexpectedEof, 0},
        {"<a b=\"1", C::UnexpectedEof, 0},
        {"<a b='1'", C::UnexpectedEof, 0},
        {"<r></r", C::UnexpectedEof, 3},
        {"<r><a <b/></r>", C::Syntax, 6},
        {"<r>< a/></r>", C::InvalidName, 4},
        {"<1a/>", C::InvalidName, 1},
        {"<a\"b\"/>", C::InvalidName, 2},
        {"<a=b/>", C::InvalidName, 2},
        {"<r></ r>", C::InvalidName, 5},
        {"<r></r x>", C::Syntax, 7},
        {"<r></>", C::Syntax, 3},
        {"<r></r/>", C::InvalidName, 6},
        {"<a><b></a>", C::MismatchedEndTag, 6},
        {"</a>", C::UnmatchedEndTag, 0},
        {"<!-- x", C::UnexpectedEof, 0},
        {"<!-- x --", C::UnexpectedEof, 0},
        {"<!-", C::UnexpectedEof, 0},
        {"<![CDATA[x]]", C::UnexpectedEof, 0},
        {"<![CDAT", C::UnexpectedEof, 0},
        {"<?pi x", C::UnexpectedEof, 0},
        {"<?pi x?", C::UnexpectedEof, 0},
        {"<?" "?>", C::Syntax, 0},
        {"<? x?>", C::Syntax, 0},
        {"<?a\"b?>", C::InvalidName, 3},
        {"<!DOCTYPE r [<!ELEMENT r ANY>", C::UnexpectedEof, 0},
        {"<!DOCTYPEr>", C::Syntax, 9},
        {"<!DOCTYPE >", C::Syntax, 0},
        {"<!ELEMENT r ANY>", C::Syntax, 0},
        {"<!x>", C::Syntax, 0},
        {"<a>&amp</a>", C::InvalidReference, 3},
        {"<a>&amp", C::InvalidReference, 3},
        {"<a>\xFF</a>", C::InvalidUtf8, 3},
        {"<a>ok \xC3</a>", C::InvalidUtf8, 6},
        {"<a\xC3\x28/>", C::InvalidUtf8, 2},
        {"<a x=\"\xED\xA0\x80\"/>", C::InvalidUtf8, 6},
        {"<!-- \xC0\x80 -->", C::InvalidUtf8, 5},
    };
    for (const auto& c : cases) {
        auto e = error_of(c.doc);
        EXPECT_EQ(e.code, c.code) << c.doc << " -> " << e.message;
        EXPECT_EQ(e.position, c.position) << c.doc << " -> " << e.message;
        EXPECT_NE(e.message.find(" at byte " + std::to_string(c.position)), std::string::npos) << e.message;
    }
    // Invalid bytes far from the start, after valid non-ASCII text and long ASCII runs.
    std::string doc = "<r>";
    for (int i = 0; i < 500; ++i) doc += "<t>\xC3\xA9t\xC3\xA9 " + std::string(i % 37, 'x') + "</t>";
    EXPECT_EQ(events(doc + "</r>").back().kind, xp::EventKind::Eof);
    for (std::string tail : {"<t a='\xE2\x82'/>", "<t>\x80</t>", "<!--\xF5-->"}) {
        auto e = error_of(doc + tail + "</r>");
        EXPECT_EQ(e.code, xp::ErrorCode::InvalidUtf8) << tail;
        EXPECT_GE(e.position, doc.size());
        EXPECT_LT(e.position, doc.size() + tail.size());
    }
    // Without the UTF-8 check the bytes pass through as they are.
    xp::Options o;
    o.check_utf8 = false;
    auto ev = events("<a>\xFF</a>", o);
    EXPECT_EQ(kinds(ev), "Start Text End Eof");
    EXPECT_EQ(ev[1].content, "\xFF");
}

TEST(XmlPull, TokenLimitInBufferMode) {
    xp::Options o;
    o.max_token_bytes = 8;
    EXPECT_EQ(kinds(events("<a>12345678</a>", o)), "Start Text End Eof");
    auto e = error_of("<a>123456789</a>", o);
    EXPECT_EQ(e.code, xp::ErrorCode::TokenTooLong);
    EXPECT_EQ(e.position, 3u);
    EXPECT_EQ(e.message, "token longer than 8 bytes starting at byte 3");
    EXPECT_EQ(kinds(events("<abcde/>", o)), "Empty Eof");
    EXPECT_EQ(error_of("<abcdef/>", o).code, xp::ErrorCode::TokenTooLong);
    EXPECT_EQ(kinds(events("<a>12345678", o)), "Start Text Eof");
    EXPECT_EQ(error_of("<a>123456789", o).code, xp::ErrorCode::TokenTooLong);
    EXPECT_EQ(error_of("<!-- long comment", o).code, xp::ErrorCode::TokenTooLong);
    EXPECT_EQ(error_of("<!-- 1", o).code, xp::ErrorCode::UnexpectedEof);
    // Limits shorter than the markup's own delimiters.
    o.max_token_bytes = 1;
    for (const char* doc : {"<?pi?>", "<!-- -->", "<![CDATA[]]>", "<!DOCTYPE r>", "</r>", "<r/>", "&a;"}) {
        EXPECT_EQ(error_of(doc, o).code, xp::ErrorCode::TokenTooLong) << doc;
    }
}
