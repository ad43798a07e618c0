// Opens any bytes as a VBA project within bounds and reads every module; the
// protection test and an edit's open and finish steps run on them too.
#include <cstddef>
#include <cstdint>

#include "pelkxl_cfb/vba/io.hpp"
#include "pelkxl_cfb/vba/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace model = pelkxl_cfb::vba::model;
    namespace io = pelkxl_cfb::vba::io;
    base::ByteView bytes(data, size);
    if (auto opened = io::open_bounded_vba_project(bytes)) {
        if (opened->dir.size() > io::kMaxMetadataBytes) __builtin_trap();
        (void)io::find_signature_streams(opened->file);
        if (auto count = model::locate_module_count(opened->dir)) {
            if (auto records = io::check_module_identities(opened->dir, count->count)) {
                for (const auto& r : *records) {
                    auto source = io::read_bounded_module_source(opened->file, r, opened->code_page, 1 << 16);
                    if (source && source->size() > (1 << 16)) __builtin_trap();
                }
            }
        }
    }
    // Editing is only reached through the bounded opening in practice; the
    // steps still hold on their own.
    if (size <= (1 << 20)) {
        if (auto edit = io::open_vba_project_for_edit(bytes)) {
            base::Bytes dir = edit->dir;
            (void)io::finish_vba_project(std::move(edit->file), dir);
        }
    }
    return 0;
}
