// The readers of a VBA project's metadata on any bytes, chosen by the first
// byte: the dir stream, the PROJECT text's protection state, PROJECTwm.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelkxl_cfb/vba/io.hpp"
#include "pelkxl_cfb/vba/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace model = pelkxl_cfb::vba::model;
    namespace io = pelkxl_cfb::vba::io;
    if (size < 1) return 0;
    base::ByteView rest(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            auto mods = model::parse_dir_modules(rest);
            auto count = model::locate_module_count(rest);
            if (mods && !count) __builtin_trap();
            if (!mods) break;
            if (mods->size() != count->count) __builtin_trap();
            for (const auto& m : *mods) {
                if (m.records_start >= m.records_end || m.records_end > rest.size()) __builtin_trap();
                if (m.offset_record_end > m.records_end || m.offset_value_at + 4 != m.offset_record_end)
                    __builtin_trap();
                (void)model::validate_module_records(rest, m.records_start, m.records_end);
            }
            (void)io::check_module_identities(rest, count->count);
            break;
        }
        case 1:
            (void)model::project_protection_state(base::as_text(rest));
            break;
        case 2: {
            const std::uint16_t code_page = rest.size() % 2 ? 932 : 1252;
            auto entries = io::parse_project_wm(rest, code_page);
            if (!entries) break;
            std::size_t at = 0;
            for (const auto& e : *entries) {
                if (e.start != at || e.end <= e.start) __builtin_trap();
                at = e.end;
            }
            if (at + 2 != rest.size()) __builtin_trap();
            break;
        }
        default: {
            auto plain = model::decrypt_project_data(rest);
            (void)plain;
            (void)io::set_module_vb_name(base::as_text(rest), "Module1");
            (void)io::validate_vba_identifier(base::as_text(rest));
            break;
        }
    }
    return 0;
}
