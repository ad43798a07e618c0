// The wire stream byte for byte, and a reader that takes it apart at its frame headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "pelk/wire.hpp"

using namespace pelk::wire;

namespace {

// Captures what a FILE* receives.
class Capture {
public:
    Capture() : f_(::open_memstream(&buf_, &size_)) {}
    ~Capture() {
        if (f_) std::fclose(f_);
        std::free(buf_);
    }
    std::FILE* file() { return f_; }
    std::string text() {
        std::fflush(f_);
        return std::string(buf_, size_);
    }

private:
    char* buf_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* f_;
};

struct ReadFrame {
    std::string kind, name, payload;
};

// Splits a stream at its frame headers, reading each payload by its length
// only; nothing when the stream is malformed or has no trailer.
std::optional<std::vector<ReadFrame>> split(std::string_view s) {
    if (!s.starts_with(kHeader)) return std::nullopt;
    s.remove_prefix(kHeader.size());
    std::vector<ReadFrame> frames;
    while (s != kTrailer) {
        const std::size_t eol = s.find('\n');
        if (eol == std::string_view::npos) return std::nullopt;
        std::string_view line = s.substr(0, eol);
        const std::size_t a = line.find(' '), b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        if (b == std::string_view::npos) return std::nullopt;
        ReadFrame f{std::string(line.substr(0, a)), std::string(line.substr(b + 1)), {}};
        const std::size_t length = std::stoul(std::string(line.substr(a + 1, b - a - 1)));
        s.remove_prefix(eol + 1);
        if (s.size() < length) return std::nullopt;
        f.payload = std::string(s.substr(0, length));
        s.remove_prefix(length);
        frames.push_back(std::move(f));
    }
    return frames;
}

const nlohmann::json kReceipt = nlohmann::json::parse(R"({"status":"succeeded","document_kind":"receipt","exit":{"code":0}})");
const std::string kReceiptText = R"({"document_kind":"receipt","exit":{"code":0},"status":"succeeded"})";

}  // namespace

TEST(WireStream, ByteForByte) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> outputs;
        std::optional<std::pair<std::string, std::string>> report;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no outputs, no report", {}, std::nullopt,
         "PELKWIRE/1\nreceipt 66 -\n" + kReceiptText + "end\n"},
        {"an empty output between two others",
         {{"a.png", "PNG1"}, {"empty.png", ""}, {"c.png", "x\ny"}},
         std::nullopt,
         "PELKWIRE/1\nreceipt 66 -\n" + kReceiptText +
             "output 4 a.png\nPNG1output 0 empty.png\noutput 3 c.png\nx\nyend\n"},
        {"a report after every output",
         {{"doc.pdf", "%PDF-1.7"}},
         std::pair<std::string, std::string>{"report.json", "{\"a\":1}"},
         "PELKWIRE/1\nreceipt 66 -\n" + kReceiptText + "output 8 doc.pdf\n%PDF-1.7report 7 report.json\n{\"a\":1}end\n"},
    };
    for (const Case& c : cases) {
        std::vector<Payload> outputs;
        for (const auto& [name, bytes] : c.outputs) outputs.push_back({name, base::as_bytes(bytes)});
        std::optional<Payload> report;
        if (c.report) report = Payload{c.report->first, base::as_bytes(c.report->second)};
        Capture out, err;
        write_stream(out.file(), err.file(), kReceipt, outputs, report);
        EXPECT_EQ(out.text(), c.expected) << c.what;
        EXPECT_EQ(err.text(), "") << c.what;

        auto frames = split(out.text());
        ASSERT_TRUE(frames.has_value()) << c.what;
        ASSERT_EQ(frames->size(), 1 + c.outputs.size() + (c.report ? 1 : 0));
        EXPECT_EQ((*frames)[0].kind, "receipt");
        EXPECT_EQ((*frames)[0].name, "-");
        EXPECT_EQ(nlohmann::json::parse((*frames)[0].payload), kReceipt);
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            EXPECT_EQ((*frames)[1 + i].kind, "output");
            EXPECT_EQ((*frames)[1 + i].name, c.outputs[i].first);
            EXPECT_EQ((*frames)[1 + i].payload, c.outputs[i].second);
        }
        if (c.report) {
            EXPECT_EQ(frames->back().kind, "report");
        }
    }
}

TEST(WireStream, WriteFailuresLeaveTheStreamIncomplete) {
    const std::string big(1 << 20, 'x');
    const Payload outputs[] = {{"big.bin", base::as_bytes(big)}};
    {
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        Capture err;
        write_stream(full, err.file(), kReceipt, outputs, std::nullopt);
        std::fclose(full);
        EXPECT_EQ(err.text(), "pelk: cannot write the wire stream, which is incomplete: No space left on device\n");
    }
    {
        // Standard output closed before the write.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        std::FILE* out = ::fdopen(fds[1], "w");
        ASSERT_NE(out, nullptr);
        ::close(fds[1]);
        Capture err;
        write_stream(out, err.file(), kReceipt, {}, std::nullopt);
        std::fclose(out);
        EXPECT_EQ(err.text(), "pelk: cannot write the wire stream, which is incomplete: Bad file descriptor\n");
    }
}

TEST(WireStream, NamesWithLineBreaksAreNeverWritten) {
    EXPECT_TRUE(is_frame_name("page 1.png"));
    EXPECT_TRUE(is_frame_name(""));
    EXPECT_FALSE(is_frame_name("a\nb"));
    EXPECT_FALSE(is_frame_name("a\r"));
    const std::string bytes = "b";
    const Payload outputs[] = {{"ok.png", base::as_bytes(bytes)}, {"evil\nreport 1 x.json", base::as_bytes(bytes)}};
    Capture out, err;
    write_stream(out.file(), err.file(), kReceipt, outputs, std::nullopt);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "pelk: cannot write the wire stream: output name \"evil\\nreport 1 x.json\" holds a line break\n");
    Capture out2, err2;
    write_stream(out2.file(), err2.file(), kReceipt, {}, Payload{"r\r.json", base::as_bytes(bytes)});
    EXPECT_EQ(out2.text(), "");
    EXPECT_EQ(err2.text(), "pelk: cannot write the wire stream: report name \"r\\r.json\" holds a line break\n");
}
