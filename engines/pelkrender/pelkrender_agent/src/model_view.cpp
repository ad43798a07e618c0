// The agent view document of a model.
#include "model_data.hpp"
#include "pelkrender_agent/model_view.hpp"

namespace pelkrender_agent::model {

using detail::kNone;
using json = nlohmann::json;

ViewJson Model::view_json(std::string_view format, std::string_view source_sha256, std::optional<std::size_t> limit,
                          const NodeFilter& filter) const {
    const detail::ModelData& d = *d_;
    const std::size_t n = d.recs.size();
    std::vector<std::uint64_t> children(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (d.recs[i].parent != kNone) ++children[d.recs[i].parent];

    ViewJson out;
    json nodes = json::array();
    std::string addr;
    for (std::size_t i = 0; i < n; ++i) {
        if (filter && !filter(i)) continue;
        if (limit && out.emitted >= *limit) {
            out.truncated = true;
            break;
        }
        const detail::Rec& r = d.recs[i];
        json o = json::object();
        d.addr_into(i, addr);
        o["id"] = addr;
        o["kind"] = std::string(d.words[r.kind].view());
        if (r.parent == kNone) {
            o["parent"] = nullptr;
        } else {
            d.addr_into(r.parent, addr);
            o["parent"] = addr;
        }
        if (r.channel) o["channel"] = std::string(d.words[r.channel - 1].view());
        auto put = [&](const char* key, detail::Field f) {
            if (d.has(i, f)) o[key] = std::string(d.field(i, f));
        };
        put("label", detail::kLabel);
        put("text", detail::kText);
        if (auto* v = d.value(i)) o["value"] = v->to_json();
        put("formula", detail::kFormula);
        put("array", detail::kArray);
        put("a1", detail::kA1);
        o["visible"] = r.hidden == 0;
        if (r.hidden) o["hidden_reason"] = std::string(d.words[r.hidden - 1].view());
        o["children"] = children[i];
        nodes.push_back(std::move(o));
        ++out.emitted;
    }
    out.doc = json::object();
    out.doc["contract"] = "agent-api.v1.view";
    out.doc["format"] = std::string(format);
    out.doc["source_sha256"] = std::string(source_sha256);
    out.doc["truncated"] = out.truncated;
    out.doc["nodes"] = std::move(nodes);
    return out;
}

}  // namespace pelkrender_agent::model
