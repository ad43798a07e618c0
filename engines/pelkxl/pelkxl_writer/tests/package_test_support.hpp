#pragma once
// Workbooks for the package tests and ways to look into the packages.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_writer/model/workbook.hpp"
#include "pelkxl_writer/package.hpp"

namespace package_test {

namespace mb = pelkxl_writer::model::workbook;
namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::cell;
namespace mch = pelkxl_writer::model::chart;
namespace mi = pelkxl_writer::model::image;
namespace md = pelkxl_writer::model::drawing;

// Sets (or, with no value, unsets) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Worker settings for one emission.
struct Workers {
    ScopedEnv sheet, zip, budget;
    Workers(std::optional<std::string> sheets, std::optional<std::string> zips,
            std::optional<std::string> inflight = std::nullopt)
        : sheet("PELKXL_SHEET_EMIT_THREADS", std::move(sheets)), zip("PELKXL_ZIP_THREADS", std::move(zips)),
          budget("PELKXL_ZIP_INFLIGHT_BYTES", std::move(inflight)) {}
};

struct Package {
    base::Bytes bytes;
    base::zip::Archive archive;

    explicit Package(base::Bytes b) : bytes(std::move(b)), archive(open(bytes)) {}
    Package(const Package&) = delete;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : archive.entries()) out.push_back(e.name);
        return out;
    }
    std::string text(std::string_view name) const {
        auto at = archive.find(name);
        if (!at) return "<missing " + std::string(name) + ">";
        auto data = archive.read(*at);
        return data ? std::string(base::as_text(*data)) : "<unreadable>";
    }
    const base::zip::Entry& entry(std::string_view name) const { return archive.entry(archive.find(name).value()); }

private:
    static base::zip::Archive open(const base::Bytes& b) { return base::zip::Archive::open(base::ByteView(b)).value(); }
};

inline mc::WriteCell number(double v) { return {.value = mc::Number{v}}; }
inline mc::WriteCell string(std::string s) { return {.value = mc::String{std::move(s)}}; }
inline mc::WriteCell formula(std::string f, mc::CachedValue cached) {
    return {.value = mc::Box<mc::FormulaCell>(mc::FormulaCell{std::move(f), std::move(cached)})};
}

inline mi::ImageAnchor cell_anchor(std::uint32_t col, std::uint32_t row) {
    return mi::TwoCellAnchor{.from = {.column = col, .row = row}, .to = {.column = col + 3, .row = row + 5}};
}

inline mi::SheetImage picture(std::vector<std::uint8_t> bytes, std::string ext) {
    mi::SheetImage p;
    p.bytes = std::move(bytes);
    p.extension = std::move(ext);
    p.anchor = cell_anchor(1, 1);
    p.pixel_width = 4;
    p.pixel_height = 4;
    return p;
}

inline mw::FormControl control(std::string caption) {
    mw::FormControl c;
    c.kind = mw::FormControlKind::Button;
    c.text = std::move(caption);
    c.anchor = std::get<mi::TwoCellAnchor>(cell_anchor(6, 2));
    return c;
}

inline mw::Table table(std::string name, std::string ref) {
    mw::Table t;
    t.name = std::move(name);
    t.ref = std::move(ref);
    t.columns = {{.name = "A"}, {.name = "B"}};
    return t;
}

inline mw::LegacyComment note(std::string text) {
    mw::LegacyComment c;
    c.text = std::move(text);
    return c;
}

// A sheet of rows x columns cells: numbers, words from a small list and
// every seventh cell a formula with its cached result.
inline mw::Worksheet filled_sheet(std::string name, std::uint32_t rows, std::uint32_t columns, std::uint32_t seed) {
    mw::Worksheet s(std::move(name));
    static const char* words[] = {"alpha", "beta", " gamma", "delta ", "eps & <ilon>", "zeta\r\n", "eta_x0041_"};
    for (std::uint32_t r = 1; r <= rows; ++r)
        for (std::uint32_t c = 1; c <= columns; ++c) {
            const std::uint32_t k = (r * 31 + c * 17 + seed) % 7;
            if (k == 0) s.set_cell(r, c, formula("1+1", 2.0));
            else if (k < 4) s.set_cell(r, c, number(r * 1.5 + c));
            else s.set_cell(r, c, string(words[(r + c + seed) % 7]));
        }
    return s;
}

}  // namespace package_test
