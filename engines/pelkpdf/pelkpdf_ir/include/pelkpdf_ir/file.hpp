#pragma once
// The PDF file layer as its users see it: objects by reference, resolution of
// reference chains, dictionary lookups and decoded streams. The PDF engine
// implements `load_object` and `decode_stream`; tests fill it by hand.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "pelkpdf_ir/object.hpp"

namespace pelkpdf_ir::file {

inline constexpr int kMaxReferenceChain = 32;

class PdfFile {
public:
    virtual ~PdfFile() = default;

    // The object stored under a reference; Null when it cannot be loaded.
    virtual object::Object load_object(object::Ref ref) const = 0;
    // A stream's data through its filter chain under the file's filter budget.
    virtual std::expected<base::Bytes, std::string> decode_stream(const object::Stream& stream) const = 0;

    // Follows references; Null for a chain longer than 32 references.
    object::Object resolve(const object::Object& o) const;
    // The value under `key` with references resolved; Null when missing.
    object::Object get_in(const object::Dict& dict, std::string_view key) const;
    // The value under `key` resolved to a dictionary (a stream's dictionary counts), or nothing.
    std::shared_ptr<const object::Dict> dict_in(const object::Dict& dict, std::string_view key) const;
};

}  // namespace pelkpdf_ir::file
