#pragma once
// Packages built in code and the calling order of one engine call.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/zip.hpp"
#include "pelkrender_agent/store/test_peer.hpp"
#include "pelkrender_reactor/reactor.hpp"

namespace pelkrender_reactor::doc {

// What tests change inside a document state.
struct DocTestPeer {
    static PackageStore& store(DocState& d) { return d.store_; }
    static std::map<RevisionId, std::string>& recorded(DocState& d) { return d.recorded_; }
    static std::expected<void, OpError> verify_written(DocState& d, RevisionId rev, const base::SharedBytes& bytes) {
        return d.verify_written(rev, bytes, "save");
    }
};

}  // namespace pelkrender_reactor::doc

namespace reactor_test {

using namespace pelkrender_reactor;
using pelkrender_agent::package::Overlay;
using pelkrender_agent::store::StoreTestPeer;
using pelkrender_reactor::doc::DocTestPeer;

struct Part {
    std::string name;
    std::string text;
    base::zip::Method method = base::zip::Method::Deflated;
};

inline base::Bytes zip_of(const std::vector<Part>& parts) {
    base::zip::Writer w;
    for (const Part& p : parts) {
        base::zip::NewEntry e;
        e.name = p.name;
        e.method = p.method;
        auto ok = w.add(e, base::as_bytes(p.text));
        EXPECT_TRUE(ok.has_value());
    }
    EXPECT_TRUE(w.finish().has_value());
    return w.take_bytes();
}

inline base::Bytes small_package() {
    return zip_of({{"[Content_Types].xml", "<Types/>"},
                   {"word/document.xml", "<w:document><w:body>hello</w:body></w:document>"},
                   {"docProps/app.xml", "<Properties/>"}});
}

inline Overlay overlay_with(const std::string& name, const std::string& text) {
    Overlay o;
    o.set(name, base::to_bytes(text));
    return o;
}

inline Overlay overlay_deleting(const std::string& name) {
    Overlay o;
    o.parts.insert_or_assign(name, std::nullopt);
    return o;
}

// Proposes `overlay` and adopts it; fails the test on a refusal.
inline doc::DocSummary edit(DocState& d, const Overlay& overlay) {
    auto p = d.propose(overlay);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message);
    if (!p) return d.summary();
    auto a = d.adopt(*p);
    EXPECT_TRUE(a.adopted);
    return a.summary;
}

inline std::string part_text(DocState& d, const std::string& name) {
    auto bytes = pelkrender_agent::store::RevisionView(d.store(), d.current()).shared_part(name);
    if (!bytes || !*bytes) return "<absent>";
    return base::to_string(**bytes);
}

using Body = std::function<std::expected<void, OpError>(DocState&)>;

// One engine call on an open document, in the order the command API drives it.
inline std::expected<void, OpError> run_call(Reactor& r, const DocId& id, const std::string& request, const Body& body,
                                             std::optional<Armed::Budget> deadline = std::nullopt,
                                             std::uint64_t need = 0) {
    r.tick += 1;
    auto doc = r.doc_mut(id, request);
    if (!doc) return std::unexpected(doc.error());
    (*doc)->touch(r.tick);
    auto armed = Armed::arm(std::move(deadline), false);
    if (!armed) return std::unexpected(armed.error());
    if (auto ok = r.admit(id, request, need); !ok) return ok;
    auto check = r.exit_check(id, request);
    if (!check) return std::unexpected(check.error());
    DocState& d = **r.doc_mut(id, request);
    std::expected<void, OpError> outcome;
    {
        CallScope scope = CallScope::begin(d);
        auto result = body(d);
        d.release_pending();
        if (!result) {
            scope.end(false, std::nullopt);
            outcome = std::move(result);
        } else if (auto settled = d.settle(); !settled) {
            scope.end(false, std::nullopt);
            outcome = std::unexpected(settled.error());
        } else if (auto refused = check->refusal(d, settled->bytes); !refused) {
            scope.end(false, std::nullopt);
            outcome = std::move(refused);
        } else {
            scope.end(true, std::move(settled->plan));
        }
    }
    r.fit(id, 0);
    return outcome;
}

inline Reactor roomy_reactor(std::uint64_t history = 536'870'912) {
    return Reactor(HostBudget{4'294'967'296, 64}, DocBudget{1'073'741'824}, HistoryBudget{history});
}

}  // namespace reactor_test
