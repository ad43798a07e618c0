// Stream mode: identical events to buffer mode whatever the buffer and read
// sizes, bounded memory for huge tokens, read failures.
#include "base/xml_pull.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support/test_support.hpp"

namespace xp = base::xml_pull;

namespace {

using test_support::ChunkSource;

// A prefix followed by an endless repetition of `fill`; counts what it hands out.
class EndlessSource : public xp::ByteSource {
public:
    EndlessSource(std::string prefix, std::string fill) : prefix_(std::move(prefix)), fill_(std::move(fill)) {}
    std::expected<std::size_t, std::string> read(std::span<base::Byte> out) override {
        for (auto& b : out) {
            b = static_cast<base::Byte>(served_ < prefix_.size() ? prefix_[served_]
                                                                 : fill_[(served_ - prefix_.size()) % fill_.size()]);
            ++served_;
        }
        return out.size();
    }
    std::size_t served() const { return served_; }

private:
    std::string prefix_, fill_;
    std::size_t served_ = 0;
};

// Full account of what a reader delivers: events, attributes, normalised
// values, namespace resolution, and the error that ends it.
std::vector<std::string> dump(xp::Reader& r) {
    std::vector<std::string> out;
    for (int guard = 0; guard < 10000000; ++guard) {
        auto e = r.next();
        if (!e) {
            out.push_back("ERR " + std::string(xp::code_name(e.error().code)) + "@" +
                          std::to_string(e.error().position) + " " + e.error().message);
            return out;
        }
        std::string line = std::string(xp::kind_name(e->kind)) + "@" + std::to_string(e->start) + "-" +
                           std::to_string(e->end) + "|" + std::string(e->content) + "|" +
                           std::to_string(e->content_pos) + "|" + std::to_string(e->name_len) + "|d" +
                           std::to_string(r.depth()) + "|p" + std::to_string(r.position());
        if (e->is_tag() && r.options().namespaces) {
            auto res = r.resolve_element(e->name());
            line += "|ns" + std::to_string(int(res.binding)) + ":" + std::string(res.uri);
        }
        if (e->kind == xp::EventKind::Start || e->kind == xp::EventKind::Empty || e->kind == xp::EventKind::Decl) {
            for (auto& a : e->attributes()) {
                if (!a) {
                    line += "|attr-err " + a.error().message;
                    continue;
                }
                auto v = a->value();
                line += "|" + std::string(a->name) + "@" + std::to_string(a->position) + "=" +
                        (v ? *v : "!" + v.error().message + "@" + std::to_string(v.error().position));
            }
        }
        out.push_back(line);
        if (e->kind == xp::EventKind::Eof) return out;
    }
    ADD_FAILURE() << "reader did not end";
    return out;
}

std::vector<std::string> documents() {
    std::vector<std::string> docs = {
        "",
        "<a/>",
        "\xEF\xBB\xBF<a/>",
        "\xEF\xBB",
        "\xEF\xBB\xBF",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"urn:main\" xmlns:r=\"urn:rel\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>12</v></c><c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a &amp; b </t></is></c>"
        "<c r=\"C1\"><f>SUM(A1:B1)&lt;3</f><v>3</v></c></row></sheetData></worksheet>",
        "<!DOCTYPE r [<!ENTITY e \"a>b\"> <!-- ] -->]><r>&e;</r>",
        "<r><![CDATA[ <not> ]] ]> ]]><!-- -- --><?pi  x ?></r>",
        "<p:r xmlns:p=\"urn:p\"><p:a xmlns:p=\"urn:q\" p:x='1'/><p:b/></p:r>",
        "<a b=\"1\" b=\"2\" c d= e=f g=\"&bad;\" h=\"x&#10;y\t\"/>",
        "<a>text &#x1F600; &amp more</a>",
        "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>",
        "<a>\xC3</a>",
        "<a><b></a>",
        "</a>",
        "<a><!-- unterminated",
        "<a><![CDATA[ unterminated",
        "<a><?pi unterminated",
        "<!DOCTYPE r [ unterminated",
        "<a b='1' <c/>",
        "<!DOCTYP r>",
        "<!-",
        "<",
        "&",
        "&amp",
        "text only",
    };
    // Random well-formed documents, then the same with one fault put in.
    std::mt19937 rng(12345);
    auto pick = [&](std::initializer_list<const char*> l) { return std::string(l.begin()[rng() % l.size()]); };
    auto random_doc = [&]() {
        std::string d;
        if (rng() % 3 == 0) d += pick({"\xEF\xBB\xBF", "<?xml version=\"1.0\"?>", "<!DOCTYPE r [<!ENTITY e 'v>'>]>\n"});
        std::vector<std::string> open;
        int steps = 5 + int(rng() % 40);
        d += "<r xmlns:p='urn:p'>";
        open.push_back("r");
        for (int k = 0; k < steps; ++k) {
            switch (rng() % 9) {
                case 0:
                case 1: {
                    std::string name = pick({"a", "p:b", "row", "c", "q:z", "longer-name.x"});
                    d += "<" + name;
                    int attrs = int(rng() % 4);
                    for (int a = 0; a < attrs; ++a) {
                        d += pick({" ", "  ", "\n\t"}) + pick({"r", "s", "t", "p:x", "xmlns", "xmlns:q"}) +
                             pick({"=", " = "}) +
                             pick({"\"A1\"", "'1'", "\"a&amp;b\"", "'x&#10;y'", "\"urn:q\"", "\"\"", "'>'"});
                    }
                    if (rng() % 3 == 0) {
                        d += pick({"/>", " />"});
                    } else {
                        d += ">";
                        open.push_back(name);
                    }
                    break;
                }
                case 2:
                    if (open.size() > 1) {
                        d += "</" + open.back() + pick({">", " >"});
                        open.pop_back();
                    }
                    break;
                case 3: d += pick({"12", " text with space ", "\r\n", "\xC3\xA9t\xC3\xA9", "x]]y"}); break;
                case 4: d += pick({"&amp;", "&lt;", "&#65;", "&#x1F600;", "&e;"}); break;
                case 5: d += pick({"<!-- note -->", "<!---->", "<!-- a-b -->"}); break;
                case 6: d += pick({"<![CDATA[<x>&]]>", "<![CDATA[]]>"}); break;
                case 7: d += pick({"<?pi data?>", "<?t?>"}); break;
                default: d += pick({"<e/>", "<v>3</v>", "<t xml:space=\"preserve\"> </t>"}); break;
            }
        }
        while (!open.empty()) {
            d += "</" + open.back() + ">";
            open.pop_back();
        }
        if (rng() % 2) d += pick({"\n", "<!-- tail -->", " "});
        return d;
    };
    const char* faults[] = {"<", ">", "&", "\"", "'", "=", "</x>", "<!", "<?", "]]>", "-->", "\xFF", "\xC3",
                            "&bogus;", "&;", "< a>", "<1/>", "</ a>"};
    for (int i = 0; i < 150; ++i) {
        std::string d = random_doc();
        docs.push_back(d);
        switch (rng() % 3) {
            case 0: d.insert(rng() % (d.size() + 1), faults[rng() % std::size(faults)]); break;
            case 1: d.resize(rng() % d.size()); break;
            default: d[rng() % d.size()] = "<>&'\"/!?-["[rng() % 11]; break;
        }
        docs.push_back(std::move(d));
    }
    return docs;
}

std::vector<xp::Options> option_sets() {
    std::vector<xp::Options> sets(5);
    sets[1].namespaces = true;
    sets[2].check_end_names = false;
    sets[2].allow_unmatched_ends = true;
    sets[2].allow_dangling_amp = true;
    sets[2].check_comments = true;
    sets[2].check_utf8 = false;
    sets[3].max_token_bytes = 6;
    sets[4].max_token_bytes = 13;
    sets[4].max_depth = 2;
    sets[4].namespaces = true;
    return sets;
}

}  // namespace

TEST(XmlPullStream, SameEventsAsBufferModeForTinyBuffersAndReads) {
    const auto docs = documents();
    const auto sets = option_sets();
    for (std::size_t oi = 0; oi < sets.size(); ++oi) {
        for (const auto& doc : docs) {
            xp::Reader whole(doc, sets[oi]);
            const auto expected = dump(whole);
            for (std::size_t buffer = 1; buffer <= 7; ++buffer) {
                for (std::size_t chunk : {1u, 2u, 3u, 5u, 7u, 1000u}) {
                    xp::Options o = sets[oi];
                    o.buffer_bytes = buffer;
                    ChunkSource src(doc, chunk);
                    xp::Reader streamed(src, o);
                    ASSERT_EQ(dump(streamed), expected)
                        << "options " << oi << ", buffer " << buffer << ", chunk " << chunk << ", doc: " << doc;
                }
            }
        }
    }
}

TEST(XmlPullStream, LargeDocumentWithDefaultBuffer) {
    std::string doc = "<sheetData>";
    for (int r = 1; r <= 20000; ++r) {
        doc += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
               std::to_string(r * 7) + "</v></c></row>";
    }
    doc += "</sheetData>";
    xp::Reader whole(doc);
    auto expected = dump(whole);
    for (std::size_t chunk : {1000u, 4096u, 65536u, 1u << 20}) {
        ChunkSource src(doc, chunk);
        xp::Options o;
        o.buffer_bytes = 8192;
        xp::Reader streamed(src, o);
        ASSERT_EQ(dump(streamed), expected) << chunk;
    }
}

TEST(XmlPullStream, HugeTokensFailWithoutUnboundedReading) {
    struct Case {
        const char* prefix;
        const char* fill;
        xp::ErrorCode code;
        std::size_t position;
    };
    const Case cases[] = {
        {"<r><a b='", "x", xp::ErrorCode::TokenTooLong, 3},
        {"<r>", "text ", xp::ErrorCode::TokenTooLong, 3},
        {"<r><!--", "-", xp::ErrorCode::TokenTooLong, 3},
        {"<r><![CDATA[", "]]", xp::ErrorCode::TokenTooLong, 3},
        {"<r><?pi ", "?", xp::ErrorCode::TokenTooLong, 3},
        {"<!DOCTYPE r [", "<!ENTITY x 'y'>", xp::ErrorCode::TokenTooLong, 0},
        {"<r>&", "a", xp::ErrorCode::TokenTooLong, 3},
        {"<", "a", xp::ErrorCode::TokenTooLong, 0},
        {"<r></", "r", xp::ErrorCode::TokenTooLong, 3},
    };
    for (const auto& c : cases) {
        EndlessSource src(c.prefix, c.fill);
        xp::Options o;
        o.max_token_bytes = 4096;
        o.buffer_bytes = 512;
        xp::Reader r(src, o);
        std::optional<xp::Error> err;
        for (int i = 0; i < 100 && !err; ++i) {
            auto e = r.next();
            if (!e) err = e.error();
        }
        ASSERT_TRUE(err) << c.prefix;
        EXPECT_EQ(err->code, c.code) << c.prefix << ": " << err->message;
        EXPECT_EQ(err->position, c.position) << c.prefix;
        // The reader never asked for much more than one token's worth of bytes.
        EXPECT_LE(src.served(), 2u * 4096u + 64u) << c.prefix;
    }
}

TEST(XmlPullStream, EndlessNestingStopsAtDepthLimit) {
    EndlessSource src("", "<a>");
    xp::Options o;
    o.max_depth = 1000;
    xp::Reader r(src, o);
    std::optional<xp::Error> err;
    for (int i = 0; i < 2000 && !err; ++i) {
        auto e = r.next();
        if (!e) err = e.error();
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, xp::ErrorCode::TooDeep);
    EXPECT_EQ(err->position, 3000u);
    EXPECT_EQ(err->message, "elements nested deeper than 1000 levels at byte 3000");
}

TEST(XmlPullStream, EndlessWellFormedStreamRunsInBoundedBuffer) {
    // Many small tokens: the buffer never needs to grow past its first size.
    EndlessSource src("<r>", "<c r=\"A1\"><v>1</v></c>");
    xp::Options o;
    o.buffer_bytes = 64;
    o.max_token_bytes = 64;
    xp::Reader r(src, o);
    for (int i = 0; i < 200000; ++i) {
        auto e = r.next();
        ASSERT_TRUE(e) << e.error().message;
    }
    EXPECT_GT(r.position(), 500000u);
}

TEST(XmlPullStream, ReadFailureBecomesReaderError) {
    class Failing : public xp::ByteSource {
    public:
        std::expected<std::size_t, std::string> read(std::span<base::Byte> out) override {
            if (sent_) return std::unexpected(std::string("invalid checksum"));
            static constexpr std::string_view kHead = "<r><c>12</c>";
            std::size_t n = std::min(out.size(), kHead.size());
            std::memcpy(out.data(), kHead.data(), n);
            sent_ = true;
            return n;
        }

    private:
        bool sent_ = false;
    };
    Failing src;
    xp::Options o;
    o.buffer_bytes = 64;
    xp::Reader r(src, o);
    std::vector<std::string> kinds;
    for (;;) {
        auto e = r.next();
        if (!e) {
            EXPECT_EQ(e.error().code, xp::ErrorCode::Io);
            EXPECT_EQ(e.error().message, "reading the input failed: invalid checksum at byte 12");
            break;
        }
        kinds.push_back(std::string(xp::kind_name(e->kind)));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Start", "Start", "Text", "End"}));
}
