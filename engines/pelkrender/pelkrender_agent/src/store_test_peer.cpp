#include "pelkrender_agent/store/test_peer.hpp"

#include "store_state.hpp"
#include "store_verify.hpp"

namespace pelkrender_agent::store {

bool StoreTestPeer::slot_loaded(const PackageStore& store, std::size_t index) {
    return store.st_->slots.at(index).bytes.get() != nullptr;
}

std::optional<std::size_t> StoreTestPeer::find_entry(const PackageStore& store, std::string_view name,
                                                     std::size_t k) {
    return store.find_entry(name, k);
}

const base::SharedBytes& StoreTestPeer::base_bytes(const PackageStore& store) { return store.st_->base.bytes; }

std::expected<StoreTestPeer::Checked, EngineError> StoreTestPeer::verify_written(const Revision& rev,
                                                                                 const PackageStore& parent,
                                                                                 base::SharedBytes bytes) {
    store::Revision full;
    full.added = rev.added;
    full.names = rev.names;
    full.parent = rev.parent;
    full.delta = rev.delta;
    auto checked = detail::verify_written(full, parent.st_->base, std::move(bytes));
    if (!checked) return std::unexpected(std::move(checked.error()));
    return Checked{std::move(checked->entries), std::move(checked->bytes)};
}

}  // namespace pelkrender_agent::store
