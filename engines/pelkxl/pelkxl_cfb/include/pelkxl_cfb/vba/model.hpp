#pragma once
// VBA projects: the error the VBA operations share, the records of the dir
// stream (read and written) and the protection state of the PROJECT stream.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/cfb.hpp"
#include "base/wire.hpp"

namespace pelkxl_cfb::vba {

enum class ErrorKind : std::uint8_t {
    Container,  // the compound-file layer failed
    Project,    // the project's streams are malformed or refuse the request
};

}  // namespace pelkxl_cfb::vba

namespace base::wire {
template <>
struct Names<pelkxl_cfb::vba::ErrorKind> {
    static constexpr std::array<std::string_view, 2> list{"container", "project"};
};
}  // namespace base::wire

namespace pelkxl_cfb::vba {

struct Error {
    ErrorKind kind = ErrorKind::Project;
    base::cfb::ErrorKind container_kind = base::cfb::ErrorKind::Invalid;  // for Container
    std::string message;

    // The compound-file layer's error, kind and text kept.
    static Error container(base::cfb::Error error);
    // A message about the project's streams.
    static Error project(std::string message);

    // "failed to parse CFB container: {}" or "failed to process MS-OVBA stream: {}".
    std::string to_string() const;
};

}  // namespace pelkxl_cfb::vba

namespace pelkxl_cfb::vba::model {

// Output limit of the dir stream on the editing and protection paths (512 MiB).
inline constexpr std::size_t kEditDirLimit = std::size_t{1} << 29;

// ---- dir stream ----------------------------------------------------------

enum class VbaModuleType : std::uint8_t {
    Procedural,     // standard module (MODULETYPE 0x0021)
    NonProcedural,  // document, class or designer module (0x0022)
};

struct VbaModuleRecord {
    std::size_t index = 0;
    std::string name;
    std::optional<std::string> name_unicode;
    std::string stream_name;  // the stream is "/VBA/" + stream_name
    std::optional<std::string> stream_name_unicode;
    std::optional<VbaModuleType> module_type;
    bool read_only = false;
    std::uint32_t text_offset = 0;
    std::size_t records_start = 0;  // the MODULENAME id
    std::size_t records_end = 0;    // after the terminator's payload
    std::size_t offset_record_start = 0;
    std::size_t offset_value_at = 0;
    std::size_t offset_record_end = 0;
    bool irregular = false;  // a repeated identity record, or a MODULEREADONLY with payload

    // Equals a name or stream name, in either form, byte for byte.
    bool matches_name(std::string_view text) const;
};

template <class T>
struct DirRead {
    T value;
    std::size_t next;  // the position after what was read
};

struct ProjectInformation {
    std::uint16_t code_page = 0;
    std::size_t next = 0;  // after the Constants Unicode part
};

struct ModuleCount {
    std::size_t count_at = 0;
    std::uint16_t count = 0;
    std::size_t modules_start = 0;  // after PROJECTCOOKIE
};

std::expected<DirRead<std::uint16_t>, std::string> read_dir_u16(base::ByteView dir, std::size_t pos);
std::expected<DirRead<std::uint32_t>, std::string> read_dir_u32(base::ByteView dir, std::size_t pos);
std::expected<DirRead<base::ByteView>, std::string> take_dir_payload(base::ByteView dir, std::size_t pos,
                                                                     std::size_t length);
// The record's size, after checking its id.
std::expected<DirRead<std::uint32_t>, std::string> expect_dir_record(base::ByteView dir, std::size_t pos,
                                                                     std::uint16_t id);
// The position after the record's payload.
std::expected<std::size_t, std::string> skip_dir_record(base::ByteView dir, std::size_t pos, std::uint16_t id);

std::expected<ProjectInformation, std::string> parse_project_information(base::ByteView dir);
// The position of the PROJECTMODULES id.
std::expected<std::size_t, std::string> skip_references(base::ByteView dir, std::size_t pos);
std::expected<ModuleCount, std::string> locate_module_count(base::ByteView dir);
std::expected<std::vector<VbaModuleRecord>, std::string> parse_dir_modules(base::ByteView dir);
std::expected<void, std::string> validate_module_records(base::ByteView dir, std::size_t start, std::size_t end);

// The module count rewritten in place, one up ("VBA module count overflow" at
// 65,535) or one down (only after the module was found, so never below 0).
std::expected<void, std::string> increment_module_count(base::Bytes& dir);
std::expected<void, std::string> decrement_module_count(base::Bytes& dir);

void push_dir_record(base::Bytes& buffer, std::uint16_t id, base::ByteView payload);
std::expected<base::Bytes, std::string> standard_module_dir_records(std::string_view name, std::uint16_t code_page);
std::expected<base::Bytes, std::string> document_module_dir_records(std::string_view name);

// ---- protection fields ---------------------------------------------------

// A protection field's bytes: Seed, Version and ProjKey, ignored bytes, the
// data length and the data, each encrypted with the running key.
base::Bytes encrypt_project_data(std::uint8_t seed, std::uint8_t project_key, base::ByteView data);
// The data of an encrypted field ("truncated VBA project encrypted data", ...).
std::expected<base::Bytes, std::string> decrypt_project_data(base::ByteView encrypted);
// ProjKey: the byte sum of the project identifier as the ID line holds it.
std::uint8_t project_key(std::string_view id_text);
// Two upper-case hexadecimal digits per byte.
std::string encode_hex(base::ByteView bytes);

std::expected<std::uint8_t, std::string> decode_hex_pair(char high, char low);
// Whether the CMG field of a decoded PROJECT text says the project is protected.
std::expected<bool, std::string> project_protection_state(std::string_view project_text);
// The protection test that opens every edit.
std::expected<bool, Error> vba_project_is_protected(base::ByteView project);

}  // namespace pelkxl_cfb::vba::model
