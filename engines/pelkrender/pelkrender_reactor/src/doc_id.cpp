#include "pelkrender_reactor/doc_id.hpp"

#include "base/sha256.hpp"
#include "pelkrender_reactor/random.hpp"

namespace pelkrender_reactor {

std::expected<DocId, OpError> DocId::draw() {
    auto bytes = random::random_bytes(16);
    if (!bytes) return std::unexpected(OpError::internal(fmt::format("cannot draw a document id: {}", bytes.error().message)));
    return DocId(base::to_hex(base::ByteView(bytes->data(), bytes->size())));
}


}  // namespace pelkrender_reactor
