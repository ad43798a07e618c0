#pragma once
// Hand-built PDF objects behind the PdfFile interface, for the scan tests.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pelkpdf_ir/file.hpp"
#include "pelkpdf_ir/object.hpp"

namespace pelk_test::pdf {

namespace obj = pelkpdf_ir::object;

class FakeFile : public pelkpdf_ir::file::PdfFile {
public:
    std::map<obj::Ref, obj::Object> objects;
    obj::Object load_object(obj::Ref ref) const override {
        auto it = objects.find(ref);
        return it == objects.end() ? obj::Object{obj::Null{}} : it->second;
    }
    std::expected<base::Bytes, std::string> decode_stream(const obj::Stream& s) const override { return s.raw; }
};

inline obj::Object ref(std::uint32_t n) { return obj::Object{obj::Ref{n, 0}}; }
inline obj::Object name(const char* n) { return obj::Object{obj::Name{n}}; }
inline obj::Object str(std::string s) { return obj::Object{obj::String{std::move(s)}}; }
inline obj::Object dict(std::map<std::string, obj::Object, std::less<>> entries) {
    return obj::Object{std::make_shared<const obj::Dict>(obj::Dict{std::move(entries)})};
}
inline obj::Object array(std::vector<obj::Object> items) {
    return obj::Object{std::make_shared<const obj::Array>(obj::Array{std::move(items)})};
}
inline obj::Object stream(std::map<std::string, obj::Object, std::less<>> entries, const std::string& content) {
    return obj::Object{std::make_shared<const obj::Stream>(obj::Stream{obj::Dict{std::move(entries)}, base::to_bytes(content)})};
}

}  // namespace pelk_test::pdf
