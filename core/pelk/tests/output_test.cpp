// Output staging and publication, temporary names and rollbacks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "pelk/output.hpp"
#include "test_util.hpp"

namespace fs = std::filesystem;
using namespace pelk::exec::output;
using pelk::exec::input::LoadedInput;

namespace {

// A fresh directory for one test, removed afterwards.
struct Sandbox {
    fs::path root;
    Sandbox() {
        root = fs::path(::testing::TempDir()) /
               ("pelk-output-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Sandbox() {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
};

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Names in a directory tree that look like temporary files or staging directories.
std::vector<std::string> leftovers(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().starts_with(".pelk-tmp-")) found.push_back(e.path().string());
    return found;
}

pelk::request::Request make_request(const std::string& verb, const std::string& durability) {
    const std::string options = verb == "create-document" ? R"({"to":"docx"})" : verb == "edit" ? R"({"edits":[{"op":"replace-text","find":"a","replace":"b"}]})" : R"({"to":"pdf"})";
    auto r = pelk_test::read(pelk_test::doc(verb, options, verb == "create-document" ? "[]" : R"([{"path":"in.docx"}])",
                                            durability.empty() ? "" : R"("durability":")" + durability + "\""));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return *r;
}

struct PublishRun {
    Publication publication;
    pelk::exec::report::PhaseList phases;
    std::expected<std::vector<fs::path>, pelk::exec::Failure> result = std::vector<fs::path>{};
};

void publish(PublishRun& run, const pelk::request::Request& request, const fs::path& output_dir, const std::vector<OutputItem>& outputs,
             const std::vector<LoadedInput>& inputs = {}, bool to_sink = false) {
    CallContext ctx{to_sink, output_dir, outputs, inputs, &request, &run.publication};
    run.result = write_outputs(run.phases, ctx);
}

OutputItem item(const fs::path& p, const std::string& text) { return OutputItem{p, base::to_bytes(text)}; }

LoadedInput input_at(const fs::path& p) {
    LoadedInput in;
    in.path = p;
    return in;
}

}  // namespace

TEST(Publication, StagesPerDestinationDirectoryAndPlacesEveryOutput) {
    Sandbox box;
    const auto request = make_request("render", "none");
    PublishRun run;
    publish(run, request, box.root / "a", {item(box.root / "a/x.pdf", "X"), item(box.root / "a/y.pdf", "YY")});
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    EXPECT_EQ(*run.result, (std::vector<fs::path>{box.root / "a/x.pdf", box.root / "a/y.pdf"}));
    EXPECT_EQ(read_file(box.root / "a/x.pdf"), "X");
    EXPECT_EQ(read_file(box.root / "a/y.pdf"), "YY");
    ASSERT_EQ(run.publication.entries.size(), 3u);
    EXPECT_EQ(run.publication.entries[0].kind, PublicationPath::Kind::StagingDirectory);
    EXPECT_EQ(run.publication.entries[0].path.parent_path(), box.root / "a");
    EXPECT_TRUE(std::regex_match(run.publication.entries[0].path.filename().string(),
                                 std::regex(R"(\.pelk-tmp-[A-Za-z0-9]{6})")));
    EXPECT_EQ(run.publication.entries[1], (PublicationPath{PublicationPath::Kind::File, box.root / "a/x.pdf"}));
    EXPECT_TRUE(leftovers(box.root).empty());
    ASSERT_EQ(run.phases.phases.size(), 1u);
    EXPECT_EQ(run.phases.phases[0].name, "write-outputs");
    EXPECT_TRUE(run.phases.phases[0].done);

    // Directories compared as written: "a" and "./a" are two destinations.
    PublishRun two;
    const fs::path cwd = fs::current_path();
    fs::current_path(box.root);
    publish(two, request, "a", {item("a/x.pdf", "1"), item("./a/y.pdf", "2"), item("top.pdf", "3")});
    fs::current_path(cwd);
    ASSERT_TRUE(two.result.has_value()) << two.result.error().message;
    std::size_t staging = 0;
    for (const auto& e : two.publication.entries) staging += e.kind == PublicationPath::Kind::StagingDirectory;
    EXPECT_EQ(staging, 3u);
    // An output without a directory part is staged in the working directory.
    EXPECT_EQ(two.publication.entries[2].path.parent_path(), box.root / ".");
    EXPECT_EQ(read_file(box.root / "top.pdf"), "3");
    EXPECT_TRUE(leftovers(box.root).empty());
}

TEST(Publication, DurabilityDecidesTheFlushes) {
    Sandbox box;
    PublishRun none;
    std::uint64_t before = full_flush_count();
    publish(none, make_request("render", "none"), box.root, {item(box.root / "n.pdf", "n")});
    ASSERT_TRUE(none.result.has_value());
    EXPECT_EQ(full_flush_count(), before);
    PublishRun synced;
    before = full_flush_count();
    publish(synced, make_request("render", ""), box.root / "d", {item(box.root / "d/s1.pdf", "s"), item(box.root / "d/s2.pdf", "s")});
    ASSERT_TRUE(synced.result.has_value());
    // Two files, one staging directory, then the destination directory and each ancestor once.
    std::size_t depth = 0;
    for (fs::path p = fs::canonical(box.root / "d"); p != p.parent_path(); p = p.parent_path()) ++depth;
    EXPECT_EQ(full_flush_count() - before, 2 + 1 + depth + 1);
}

TEST(Publication, CreateDocumentNeverReplacesAFile) {
    Sandbox box;
    write_file(box.root / "new.docx", "precious");
    PublishRun create;
    publish(create, make_request("create-document", "none"), box.root, {item(box.root / "new.docx", "blank")});
    ASSERT_FALSE(create.result.has_value());
    EXPECT_EQ(create.result.error().message, "cannot write output: File exists");
    EXPECT_EQ(create.result.error().code, "write-failed");
    EXPECT_EQ(create.result.error().status, 5);
    EXPECT_EQ(create.result.error().path, (box.root / "new.docx").string());
    EXPECT_EQ(read_file(box.root / "new.docx"), "precious");
    EXPECT_TRUE(leftovers(box.root).empty());
    PublishRun edit;
    publish(edit, make_request("edit", "none"), box.root, {item(box.root / "new.docx", "edited")});
    ASSERT_TRUE(edit.result.has_value());
    EXPECT_EQ(read_file(box.root / "new.docx"), "edited");
    PublishRun fresh;
    publish(fresh, make_request("create-document", "none"), box.root, {item(box.root / "other.docx", "blank")});
    ASSERT_TRUE(fresh.result.has_value());
    EXPECT_EQ(read_file(box.root / "other.docx"), "blank");
}

TEST(Publication, OutputsNeverResolveToInputs) {
    Sandbox box;
    write_file(box.root / "in.docx", "input");
    fs::create_directories(box.root / "sub");
    fs::create_symlink(box.root / "in.docx", box.root / "link.docx");
    const auto request = make_request("edit", "none");
    const std::vector<LoadedInput> inputs = {input_at(box.root / "missing.docx"), input_at(box.root / "in.docx")};
    for (const fs::path& out : {box.root / "link.docx", box.root / "sub/../in.docx", box.root / "./in.docx"}) {
        PublishRun run;
        publish(run, request, box.root, {item(out, "x")}, inputs);
        ASSERT_FALSE(run.result.has_value()) << out;
        EXPECT_EQ(run.result.error().message, "output would overwrite the input");
        EXPECT_EQ(run.result.error().code, "output-would-overwrite-input");
        EXPECT_EQ(run.result.error().path, out.string());
        EXPECT_EQ(read_file(box.root / "in.docx"), "input");
    }
    // Neither existing: no conflict.
    PublishRun ok;
    publish(ok, request, box.root, {item(box.root / "missing.docx", "x")}, {input_at(box.root / "missing.docx")});
    EXPECT_TRUE(ok.result.has_value());
}

TEST(Publication, NoOutputsAndCallerSinks) {
    Sandbox box;
    PublishRun none;
    publish(none, make_request("render", "none"), box.root / "made/deep", {});
    ASSERT_TRUE(none.result.has_value());
    EXPECT_TRUE(none.result->empty());
    EXPECT_TRUE(fs::is_directory(box.root / "made/deep"));
    PublishRun sink;
    publish(sink, make_request("render", "none"), box.root / "never", {item(box.root / "never/x.pdf", "x")}, {}, true);
    ASSERT_TRUE(sink.result.has_value());
    EXPECT_TRUE(sink.result->empty());
    EXPECT_FALSE(fs::exists(box.root / "never"));
    EXPECT_TRUE(sink.phases.phases[0].done);
    write_file(box.root / "file", "");
    PublishRun bad;
    publish(bad, make_request("render", "none"), box.root / "file/sub", {});
    ASSERT_FALSE(bad.result.has_value());
    EXPECT_EQ(bad.result.error().code, "output-dir");
    EXPECT_TRUE(bad.result.error().message.starts_with("output directory is not writable: ")) << bad.result.error().message;
}

TEST(Publication, PermissionBits) {
    Sandbox box;
    write_file(box.root / "kept.pdf", "old");
    fs::permissions(box.root / "kept.pdf", fs::perms(0640));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    PublishRun run;
    publish(run, make_request("render", "none"), box.root, {item(box.root / "kept.pdf", "new"), item(box.root / "new.pdf", "n")});
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(fs::status(box.root / "kept.pdf").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(box.root / "new.pdf").permissions(), fs::perms(0666 & ~mask));
}

TEST(Publication, FailuresLeaveNothingBehind) {
    Sandbox box;
    // Placement fails for the second output (its destination is a directory):
    // the first, already placed, is removed again.
    fs::create_directories(box.root / "out/b.pdf");
    PublishRun place;
    publish(place, make_request("render", "none"), box.root / "out",
            {item(box.root / "out/a.pdf", "a"), item(box.root / "out/b.pdf", "b"), item(box.root / "out/c.pdf", "c")});
    ASSERT_FALSE(place.result.has_value());
    EXPECT_EQ(place.result.error().message, "cannot write output: Is a directory");
    EXPECT_EQ(place.result.error().path, (box.root / "out/b.pdf").string());
    EXPECT_FALSE(fs::exists(box.root / "out/a.pdf"));
    EXPECT_FALSE(fs::exists(box.root / "out/c.pdf"));
    EXPECT_TRUE(leftovers(box.root).empty());
    // The publication keeps its entries.
    EXPECT_EQ(place.publication.entries.size(), 2u);

    // No staging directory can be made where the destination directory is a file.
    write_file(box.root / "plain", "");
    PublishRun stage;
    publish(stage, make_request("render", "none"), box.root / "out", {item(box.root / "out/ok.pdf", "1"), item(box.root / "plain/x.pdf", "2")});
    ASSERT_FALSE(stage.result.has_value());
    EXPECT_EQ(stage.result.error().message, "cannot stage outputs: Not a directory");
    EXPECT_FALSE(stage.result.error().path.has_value());
    EXPECT_FALSE(fs::exists(box.root / "out/ok.pdf"));
    EXPECT_TRUE(leftovers(box.root).empty());

    // A path holding NUL never reaches the file system.
    PublishRun nul;
    publish(nul, make_request("render", "none"), box.root / "out", {item(box.root / std::string("bad\0name.pdf", 12), "x")});
    ASSERT_FALSE(nul.result.has_value());
    EXPECT_EQ(nul.result.error().message, "cannot write output: file name contained an unexpected NUL byte");
    EXPECT_TRUE(leftovers(box.root).empty());
}

TEST(Publication, RollbackRemovesWhatThePublicationNames) {
    Sandbox box;
    PublishRun run;
    publish(run, make_request("render", "none"), box.root, {item(box.root / "r1.pdf", "1"), item(box.root / "r2.pdf", "2")});
    ASSERT_TRUE(run.result.has_value());
    // A staging directory still full, as a deadline would find it.
    fs::create_directories(box.root / ".pelk-tmp-abcdef");
    for (int i = 0; i < 20; ++i) write_file(box.root / ".pelk-tmp-abcdef" / std::to_string(i), "x");
    run.publication.entries.push_back({PublicationPath::Kind::StagingDirectory, box.root / ".pelk-tmp-abcdef"});
    {
        std::lock_guard lock(run.publication.mutex);
        roll_back_publication(run.publication.entries, run.publication.progress);
    }
    EXPECT_FALSE(fs::exists(box.root / "r1.pdf"));
    EXPECT_FALSE(fs::exists(box.root / "r2.pdf"));
    EXPECT_FALSE(fs::exists(box.root / ".pelk-tmp-abcdef"));
    EXPECT_EQ(run.publication.progress.ms.load(), 0u);
}

TEST(Publication, RollbackOfALargeStagingDirectoryUsesHelpers) {
    Sandbox box;
    const fs::path dir = box.root / ".pelk-tmp-LARGE1";
    fs::create_directories(dir);
    for (int i = 0; i < 10000; ++i) {
        const std::string name = (dir / ("f" + std::to_string(i))).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ProgressMark progress;
    rollback_flat_directory(dir, progress);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_GE(progress.ms.load(), 1u);
}

TEST(TempNames, Shapes) {
    Sandbox box;
    auto a = create_temp_beside(box.root / "target.pdf");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->path().parent_path(), box.root);
    EXPECT_TRUE(std::regex_match(a->path().filename().string(), std::regex(R"(\.pelk-tmp-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+)")))
        << a->path();
    auto b = create_temp_beside(box.root / "target.pdf");
    EXPECT_NE(a->path(), b->path());
    auto name = pelk::temp_sibling_name(box.root / "t.json");
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(std::regex_match(name->filename().string(), std::regex(R"(\.pelk-tmp-[0-9a-f]{32})")));
    EXPECT_EQ(pelk::session::temp_sibling_name("plain")->parent_path(), fs::path());
    auto sibling = pelk::session::create_temp_sibling(box.root / "t.json");
    ASSERT_TRUE(sibling.has_value());
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(fs::status(sibling->path()).permissions(), fs::perms(0600 & ~mask));
    EXPECT_EQ(create_temp_beside(fs::path(std::string("a\0b", 3))).error().text, "file name contained an unexpected NUL byte");
    auto missing = create_temp_beside(box.root / "no/such/dir/x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, "No such file or directory");
}
