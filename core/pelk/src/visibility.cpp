#include "pelk/visibility.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/numtext.hpp"
#include "base/utf8.hpp"

namespace pelk::visibility {

void HiddenContentSummary::add(const Channel& c) {
    ++channels;
    if (c.reason == Reason::Rendered) return;
    const std::uint64_t n = base::utf8::scalar_count(c.text);
    ++hidden_channels;
    hidden_chars += n;
    ReasonCount& r = reasons[c.reason];
    ++r.channels;
    r.chars += n;
}

nlohmann::json HiddenContentSummary::to_receipt_json() const {
    nlohmann::json by_name = nlohmann::json::object();  // members kept in byte order of names
    for (const auto& [reason, count] : reasons)
        by_name[std::string(base::wire::name(reason))] = {{"channels", count.channels}, {"chars", count.chars}};
    return {{"channels", channels},
            {"hidden_channels", hidden_channels},
            {"hidden_chars", hidden_chars},
            {"reasons", std::move(by_name)}};
}

std::string decode_pdf_text_string(std::string_view b) {
    std::string out;
    if (b.size() >= 2 && std::uint8_t(b[0]) == 0xFE && std::uint8_t(b[1]) == 0xFF) {
        auto unit = [&](std::size_t i) -> std::uint32_t {
            return (std::uint32_t(std::uint8_t(b[i])) << 8) | std::uint8_t(b[i + 1]);
        };
        std::size_t i = 2;
        while (i + 1 < b.size()) {
            const std::uint32_t u = unit(i);
            i += 2;
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 1 < b.size()) {
                    const std::uint32_t low = unit(i);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        i += 2;
                        base::utf8::append(out, char32_t(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                        continue;
                    }
                }
                base::utf8::append(out, U'\uFFFD');
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                base::utf8::append(out, U'\uFFFD');
            } else {
                base::utf8::append(out, char32_t(u));
            }
        }
        return out;
    }
    for (char ch : b) {
        const std::uint8_t c = std::uint8_t(ch);
        if (c == '\t' || c == '\n' || (c >= 0x20 && c <= 0x7E) || c >= 0xA0) base::utf8::append(out, char32_t(c));
    }
    return out;
}

// ---- Tokens ---------------------------------------------------------------------

namespace {

bool is_white(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void ContentReader::skip_white() {
    while (pos_ < data_.size()) {
        const char c = data_[pos_];
        if (is_white(c)) {
            ++pos_;
        } else if (c == '%') {
            while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
        } else {
            return;
        }
    }
}

Token ContentReader::next(std::size_t depth) {
    while (true) {
        skip_white();
        if (pos_ >= data_.size()) return Token{EndOfStream{}};
        const char c = data_[pos_];
        switch (c) {
            case '(': return string_literal();
            case '/': return name();
            case '[': return array(depth);
            case ']': ++pos_; return Token{EndMarker{}};
            case '<':
                if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') return dict(depth);
                return hex_string();
            case '>':
                pos_ += (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') ? 2 : 1;
                return Token{EndMarker{}};
            case ')':
            case '{':
            case '}': ++pos_; continue;
            default: return word();
        }
    }
}

Token ContentReader::string_literal() {
    ++pos_;  // (
    std::string s;
    int level = 1;
    while (pos_ < data_.size()) {
        char c = data_[pos_++];
        if (c == '(') {
            ++level;
        } else if (c == ')') {
            if (--level == 0) break;
        } else if (c == '\\') {
            if (pos_ >= data_.size()) break;
            c = data_[pos_++];
            switch (c) {
                case 'n': s.push_back('\n'); continue;
                case 'r': s.push_back('\r'); continue;
                case 't': s.push_back('\t'); continue;
                case 'b': s.push_back('\b'); continue;
                case 'f': s.push_back('\f'); continue;
                case '\r':
                    if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
                    continue;
                case '\n': continue;
                default: break;
            }
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int k = 0; k < 2 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++k)
                    v = v * 8 + (data_[pos_++] - '0');
                s.push_back(char(v & 0xFF));
                continue;
            }
        }
        s.push_back(c);
    }
    return Token{PdfString{std::move(s)}};
}

Token ContentReader::hex_string() {
    ++pos_;  // <
    std::string s;
    int high = -1;
    while (pos_ < data_.size() && data_[pos_] != '>') {
        const int v = hex_value(data_[pos_++]);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            s.push_back(char(high * 16 + v));
            high = -1;
        }
    }
    if (pos_ < data_.size()) ++pos_;  // >
    if (high >= 0) s.push_back(char(high * 16));
    return Token{PdfString{std::move(s)}};
}

Token ContentReader::name() {
    ++pos_;  // /
    std::string s;
    while (pos_ < data_.size() && !is_white(data_[pos_]) && !is_delimiter(data_[pos_])) {
        const char c = data_[pos_++];
        if (c == '#' && pos_ + 1 < data_.size() && hex_value(data_[pos_]) >= 0 && hex_value(data_[pos_ + 1]) >= 0) {
            s.push_back(char(hex_value(data_[pos_]) * 16 + hex_value(data_[pos_ + 1])));
            pos_ += 2;
        } else {
            s.push_back(c);
        }
    }
    return Token{Name{std::move(s)}};
}

Token ContentReader::array(std::size_t depth) {
    ++pos_;  // [
    auto items = std::make_shared<TokenList>();
    if (depth >= kMaxContainerDepth) return Token{Array{items}};  // content read as loose tokens
    while (true) {
        Token t = next(depth + 1);
        if (std::holds_alternative<EndOfStream>(t.value)) break;
        if (std::holds_alternative<EndMarker>(t.value)) break;
        items->push_back(std::move(t));
    }
    return Token{Array{items}};
}

Token ContentReader::dict(std::size_t depth) {
    pos_ += 2;  // <<
    auto entries = std::make_shared<TokenDict>();
    if (depth >= kMaxContainerDepth) {
        // Too deep: returned empty, its content skipped up to the matching ">>".
        int level = 1;
        while (pos_ < data_.size() && level > 0) {
            if (data_.compare(pos_, 2, "<<") == 0) {
                ++level;
                pos_ += 2;
            } else if (data_.compare(pos_, 2, ">>") == 0) {
                --level;
                pos_ += 2;
            } else {
                ++pos_;
            }
        }
        return Token{Dict{entries}};
    }
    while (true) {
        Token key = next(depth + 1);
        if (std::holds_alternative<EndOfStream>(key.value) || std::holds_alternative<EndMarker>(key.value)) break;
        const auto* k = std::get_if<Name>(&key.value);
        if (!k) continue;  // a key must be a name
        Token value = next(depth + 1);
        if (std::holds_alternative<EndOfStream>(value.value) || std::holds_alternative<EndMarker>(value.value)) break;
        entries->emplace_back(k->bytes, std::move(value));
    }
    return Token{Dict{entries}};
}

Token ContentReader::word() {
    const std::size_t start = pos_;
    while (pos_ < data_.size() && !is_white(data_[pos_]) && !is_delimiter(data_[pos_])) ++pos_;
    if (pos_ == start) {
        ++pos_;  // a lone delimiter no rule takes
        return Token{Operator{std::string(data_.substr(start, 1))}};
    }
    const std::string_view w = data_.substr(start, pos_ - start);
    if (w == "true") return Token{true};
    if (w == "false") return Token{false};
    if (w == "null") return Token{Null{}};
    const char c = w[0];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
        auto v = base::numtext::parse_f64(w, base::numtext::kPlainFloat);
        return Token{v ? *v : 0.0};
    }
    return Token{Operator{std::string(w)}};
}

void ContentReader::skip_inline_image() {
    // Data starts after one white-space byte following ID.
    std::size_t i = pos_;
    if (i < data_.size() && is_white(data_[i])) ++i;
    const std::size_t data_start = i;
    while (i + 1 < data_.size()) {
        if (data_[i] == 'E' && data_[i + 1] == 'I' && (i == data_start || is_white(data_[i - 1])) &&
            (i + 2 == data_.size() || is_white(data_[i + 2]))) {
            pos_ = i + 2;
            return;
        }
        ++i;
    }
    pos_ = data_.size();
}

void string_operand_text(const Token& operand, std::string& out) {
    if (const auto* s = std::get_if<PdfString>(&operand.value)) {
        out += decode_pdf_text_string(s->bytes);
    } else if (const auto* a = std::get_if<Array>(&operand.value)) {
        for (const Token& t : *a->items)
            if (const auto* s2 = std::get_if<PdfString>(&t.value)) out += decode_pdf_text_string(s2->bytes);
    }
}

}  // namespace pelk::visibility

namespace pelk::visibility {

namespace obj = pelkpdf_ir::object;

namespace {

// The list of a membership dictionary's groups: one reference or an array of them.
std::vector<obj::Object> group_list(const pelkpdf_ir::file::PdfFile& file, const obj::Dict& ocmd) {
    std::vector<obj::Object> groups;
    const obj::Object* entry = ocmd.get("OCGs");
    if (!entry) return groups;
    if (entry->ref()) {
        const obj::Object resolved = file.resolve(*entry);
        if (const obj::Array* a = resolved.array())
            groups = a->items;
        else
            groups.push_back(*entry);
    } else if (const obj::Array* a = entry->array()) {
        groups = a->items;
    }
    return groups;
}

std::string group_name(const pelkpdf_ir::file::PdfFile& file, const obj::Dict& group) {
    const obj::Object name = file.get_in(group, "Name");
    if (const obj::String* s = name.string()) return decode_pdf_text_string(s->bytes);
    return "";
}

}  // namespace

std::string first_group_name(const pelkpdf_ir::file::PdfFile& file, const obj::Object& groups) {
    const obj::Object resolved = file.resolve(groups);
    const obj::Object* first = &resolved;
    if (const obj::Array* a = resolved.array()) {
        if (a->items.empty()) return "";
        first = &a->items.front();
    }
    const obj::Object group = file.resolve(*first);
    const obj::Dict* d = group.dict();
    return d ? group_name(file, *d) : "";
}

OffSet optional_content_off_set(const pelkpdf_ir::file::PdfFile& file, const pelkpdf_ir::object::Dict& catalog) {
    OffSet off;
    auto properties = file.dict_in(catalog, "OCProperties");
    if (!properties) return off;
    auto config = file.dict_in(*properties, "D");
    if (!config) return off;
    auto refs_of = [&](const pelkpdf_ir::object::Dict& dict, std::string_view key) {
        OffSet refs;
        const pelkpdf_ir::object::Object list = file.get_in(dict, key);
        if (const auto* items = list.array())
            for (const auto& item : items->items)
                if (const auto* r = item.ref()) refs.insert(*r);
        return refs;
    };
    const pelkpdf_ir::object::Object base = file.get_in(*config, "BaseState");
    if (base.name() && base.name()->bytes == "OFF") {
        const OffSet on = refs_of(*config, "ON");
        for (const auto& group : refs_of(*properties, "OCGs"))
            if (!on.contains(group)) off.insert(group);
        return off;
    }
    return refs_of(*config, "OFF");
}

std::optional<std::string> optional_content_groups(const OffSet& off, const pelkpdf_ir::file::PdfFile& file,
                                                   const obj::Object& reference) {
    const obj::Ref* ref = reference.ref();
    if (!ref) return std::nullopt;
    const obj::Object target = file.resolve(reference);
    const obj::Dict* dict = target.dict();
    if (!dict) return std::nullopt;
    if (dict->name("Type") == "OCMD") {
        const std::vector<obj::Object> groups = group_list(file, *dict);
        if (groups.empty()) return std::nullopt;
        std::size_t off_count = 0;
        for (const obj::Object& g : groups)
            if (const obj::Ref* r = g.ref(); r && off.contains(*r)) ++off_count;
        const std::size_t on_count = groups.size() - off_count;
        const std::optional<std::string> policy = dict->name("P");
        bool hidden;
        if (policy == "AllOn")
            hidden = off_count > 0;
        else if (policy == "AllOff")
            hidden = on_count > 0;
        else if (policy == "AnyOff")
            hidden = off_count == 0;
        else
            hidden = on_count == 0;
        if (!hidden) return std::nullopt;
        const obj::Object* entry = dict->get("OCGs");
        return first_group_name(file, entry ? *entry : obj::Object{obj::Null{}});
    }
    if (!off.contains(*ref)) return std::nullopt;
    return group_name(file, *dict);
}

void scan_pdf_content(ScanContext& ctx, std::string_view content, const obj::Dict& resources,
                      const std::optional<std::string>& inherited, std::size_t depth) {
    if (depth > kMaxFormDepth) return;
    ContentReader reader(content);
    std::vector<Token> operands;
    std::vector<std::optional<std::string>> marks;
    auto current = [&]() -> const std::optional<std::string>& { return marks.empty() ? inherited : marks.back(); };
    while (true) {
        Token t = reader.next();
        if (std::holds_alternative<EndOfStream>(t.value)) break;
        if (std::holds_alternative<EndMarker>(t.value)) continue;
        const auto* op = std::get_if<Operator>(&t.value);
        if (!op) {
            if (operands.size() < kMaxOperands) operands.push_back(std::move(t));
            continue;
        }
        const std::string& o = op->bytes;
        if (o == "BDC") {
            std::optional<std::string> label = current();
            const Name* tag = operands.size() == 2 ? std::get_if<Name>(&operands[0].value) : nullptr;
            const Name* prop = operands.size() == 2 ? std::get_if<Name>(&operands[1].value) : nullptr;
            if (tag && prop && tag->bytes == "OC") {
                if (auto properties = ctx.file.dict_in(resources, "Properties")) {
                    if (const obj::Object* entry = properties->get(prop->bytes)) {
                        if (auto hidden = optional_content_groups(ctx.off, ctx.file, *entry)) label = hidden;
                    }
                }
            }
            marks.push_back(std::move(label));
        } else if (o == "BMC") {
            marks.push_back(current());
        } else if (o == "EMC") {
            if (!marks.empty()) marks.pop_back();
        } else if (o == "Tj" || o == "TJ" || o == "'" || o == "\"") {
            if (const auto& label = current()) {
                std::string text;
                for (const Token& operand : operands) string_operand_text(operand, text);
                auto [it, fresh] = ctx.hidden.try_emplace(*label, text);
                if (!fresh && !text.empty()) {
                    if (!it->second.empty()) it->second.push_back(' ');
                    it->second += text;
                }
            }
        } else if (o == "Do") {
            const Name* xname = operands.empty() ? nullptr : std::get_if<Name>(&operands[0].value);
            if (xname && ctx.forms_left > 0 && depth < kMaxFormDepth) {
                if (auto xobjects = ctx.file.dict_in(resources, "XObject")) {
                    const obj::Object x = ctx.file.get_in(*xobjects, xname->bytes);
                    const obj::Stream* form = x.stream();
                    if (form && form->dict.name("Subtype") == "Form") {
                        --ctx.forms_left;
                        auto data = ctx.file.decode_stream(*form);
                        if (data && data->size() <= ctx.form_bytes_left) {
                            ctx.form_bytes_left -= data->size();
                            auto own = ctx.file.dict_in(form->dict, "Resources");
                            scan_pdf_content(ctx, base::as_text(*data), own ? *own : resources, current(), depth + 1);
                        }
                    }
                }
            }
        } else if (o == "BI") {
            // Inline image: its dictionary up to ID, then raw data up to EI.
            while (true) {
                Token k = reader.next();
                if (std::holds_alternative<EndOfStream>(k.value)) break;
                if (auto* id = std::get_if<Operator>(&k.value); id && id->bytes == "ID") {
                    reader.skip_inline_image();
                    break;
                }
            }
        }
        operands.clear();
    }
}

}  // namespace pelk::visibility
