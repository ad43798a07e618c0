#include "pelkrender_agent/digest.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/json_text.hpp"
#include "base/numtext.hpp"
#include "base/sha256.hpp"
#include "pelkrender_agent/content_id.hpp"

namespace pelkrender_agent {

ContentId ContentId::of(base::ByteView content) {
    ContentId id;
    id.bytes = base::sha256(content);
    return id;
}

std::string ContentId::to_hex() const { return base::to_hex(base::ByteView(bytes.data(), bytes.size())); }

namespace {
template <typename Names>
ContentId list_id(const Names& names) {
    base::Sha256 h;
    for (const auto& n : names) {
        std::uint64_t len = n.size();
        std::uint8_t le[8];
        for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(len >> (8 * i));
        h.update(base::ByteView(le, 8));
        h.update(std::string_view(n));
    }
    ContentId id;
    id.bytes = h.finish();
    return id;
}
}  // namespace

ContentId name_list_id(std::span<const std::string> names) { return list_id(names); }
ContentId name_list_id(std::span<const std::string_view> names) { return list_id(names); }

namespace digest {

std::string sha256_hex(base::ByteView bytes) { return base::to_hex(base::sha256(bytes)); }

void write_json_string(std::string& out, std::string_view s) { base::append_json_string(out, s); }

void write_canonical_json(std::string& out, const nlohmann::json& root) {
    // Iterative walk: each frame is a container and the position inside it.
    struct Frame {
        const nlohmann::json* value;
        std::vector<const std::pair<const std::string, nlohmann::json>*> members;  // objects, sorted
        std::size_t next = 0;
    };
    auto write_scalar = [&out](const nlohmann::json& v) {
        switch (v.type()) {
            case nlohmann::json::value_t::null: out += "null"; break;
            case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
            case nlohmann::json::value_t::number_integer: out += base::numtext::integer(v.get<std::int64_t>()); break;
            case nlohmann::json::value_t::number_unsigned: out += base::numtext::integer(v.get<std::uint64_t>()); break;
            case nlohmann::json::value_t::number_float: out += base::numtext::json_float(v.get<double>()); break;
            case nlohmann::json::value_t::string: write_json_string(out, v.get_ref<const std::string&>()); break;
            case nlohmann::json::value_t::binary:
            case nlohmann::json::value_t::discarded:
            default: out += "null"; break;
        }
    };
    auto open = [&out](const nlohmann::json& v) {
        Frame f{&v, {}, 0};
        if (v.is_object()) {
            out.push_back('{');
            const auto& obj = v.get_ref<const nlohmann::json::object_t&>();
            f.members.reserve(obj.size());
            for (const auto& m : obj) f.members.push_back(&m);
            // The object map is ordered already; sort anyway so the text never
            // depends on the container's ordering.
            std::sort(f.members.begin(), f.members.end(), [](auto* a, auto* b) { return a->first < b->first; });
        } else {
            out.push_back('[');
        }
        return f;
    };
    if (!root.is_object() && !root.is_array()) {
        write_scalar(root);
        return;
    }
    std::vector<Frame> stack;
    stack.push_back(open(root));
    while (!stack.empty()) {
        Frame& f = stack.back();
        const nlohmann::json* child = nullptr;
        if (f.value->is_object()) {
            if (f.next == f.members.size()) {
                out.push_back('}');
                stack.pop_back();
                continue;
            }
            if (f.next) out.push_back(',');
            const auto* m = f.members[f.next++];
            write_json_string(out, m->first);
            out.push_back(':');
            child = &m->second;
        } else {
            const auto& arr = f.value->get_ref<const nlohmann::json::array_t&>();
            if (f.next == arr.size()) {
                out.push_back(']');
                stack.pop_back();
                continue;
            }
            if (f.next) out.push_back(',');
            child = &arr[f.next++];
        }
        if (child->is_object() || child->is_array())
            stack.push_back(open(*child));
        else
            write_scalar(*child);
    }
}

std::string canonical_json(const nlohmann::json& value) {
    std::string out;
    write_canonical_json(out, value);
    return out;
}

std::string identity(const nlohmann::json& value) { return "sha256:" + sha256_hex(canonical_json(value)); }

}  // namespace digest
}  // namespace pelkrender_agent
