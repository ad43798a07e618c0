#pragma once
// Writes ZIP archives record by record so that tests can set every field of
// the directory records, including the wrong ones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"

namespace pelkxl_package::raw_zip {

struct RawEntry {
    std::string name;
    std::string data;  // stored as is
    std::uint16_t flags = 0;
    std::uint32_t uncompressed_size_override = 0;  // non-zero: the recorded uncompressed size
    std::uint16_t method = 0;                       // `data` is the stored stream of this method
    std::optional<std::uint32_t> crc = std::nullopt;  // recorded CRC-32 (default: of `data`)
};

struct RawZip {
    std::vector<RawEntry> entries;
    std::string prefix;        // bytes before the archive; offsets stay relative to the archive
    std::string after_directory;  // bytes between the last header and the end records
    std::string comment;
    std::string trailing;      // bytes after the end record's comment
    std::optional<std::uint16_t> comment_length;  // recorded comment length
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::optional<std::uint64_t> entries_on_disk;
    std::optional<std::uint64_t> total_entries;
    std::optional<std::uint64_t> directory_size;
    std::optional<std::uint64_t> directory_offset;
    // ZIP64 end record and locator before the end record.
    bool zip64 = false;
    std::uint32_t locator_disk = 0;
    std::uint32_t total_disks = 1;
    std::optional<std::uint64_t> zip64_record_offset;
    std::uint64_t zip64_record_size = 44;            // bytes after the size field, as written
    std::optional<std::uint64_t> zip64_size_field;   // the recorded size, when it should lie
    std::uint32_t zip64_disk = 0;
    std::uint32_t zip64_directory_disk = 0;
    std::optional<std::uint64_t> zip64_entries_on_disk;

    base::Bytes bytes() const {
        namespace zip = base::zip;
        base::Bytes out(prefix.begin(), prefix.end());
        const std::size_t origin = out.size();
        std::vector<zip::CentralHeader> headers;
        for (const RawEntry& e : entries) {
            const std::uint32_t crc = e.crc.value_or(zip::crc32(base::as_bytes(e.data)));
            const auto size = static_cast<std::uint32_t>(e.data.size());
            zip::LocalHeader local;
            local.version_needed = 20;
            local.flags = e.flags;
            local.method = e.method;
            local.mod_date = (1 << 5) | 1;
            local.crc32 = crc;
            local.compressed_size = size;
            local.uncompressed_size = e.uncompressed_size_override ? e.uncompressed_size_override : size;
            local.name = base::to_bytes(e.name);
            zip::CentralHeader central;
            central.version_made_by = 0x0314;
            central.version_needed = 20;
            central.flags = e.flags;
            central.method = e.method;
            central.mod_date = local.mod_date;
            central.crc32 = crc;
            central.compressed_size = size;
            central.uncompressed_size = local.uncompressed_size;
            central.external_attributes = 0100644u << 16;
            central.local_header_offset = static_cast<std::uint32_t>(out.size() - origin);
            central.name = local.name;
            zip::append_local_header(out, local);
            out.insert(out.end(), e.data.begin(), e.data.end());
            headers.push_back(std::move(central));
        }
        const std::size_t directory = out.size();
        for (const auto& h : headers) zip::append_central_header(out, h);
        out.insert(out.end(), after_directory.begin(), after_directory.end());
        const std::uint64_t size = directory_size.value_or(out.size() - directory);
        const std::uint64_t offset = directory_offset.value_or(directory - origin);
        const std::uint64_t count = total_entries.value_or(entries.size());
        if (zip64) {
            zip::Zip64EndRecord record;
            record.record_size = zip64_record_size;
            record.disk = zip64_disk;
            record.directory_disk = zip64_directory_disk;
            record.entries_on_disk = zip64_entries_on_disk.value_or(count);
            record.total_entries = count;
            record.directory_size = size;
            record.directory_offset = offset;
            if (zip64_record_size > 44) record.extensible_data.assign(zip64_record_size - 44, 0);
            const std::uint64_t at = out.size();
            zip::append_zip64_end_record(out, record);
            if (zip64_size_field)
                for (int i = 0; i < 8; ++i) out[at + 4 + i] = static_cast<base::Byte>(*zip64_size_field >> (8 * i));
            zip::Zip64Locator locator;
            locator.record_disk = locator_disk;
            locator.record_offset = zip64_record_offset.value_or(at - origin);
            locator.total_disks = total_disks;
            zip::append_zip64_locator(out, locator);
        }
        zip::EndRecord end;
        end.disk = disk;
        end.directory_disk = directory_disk;
        end.total_entries = zip64 ? 0xFFFF : static_cast<std::uint16_t>(count);
        end.entries_on_disk = zip64 ? 0xFFFF : static_cast<std::uint16_t>(entries_on_disk.value_or(count));
        end.directory_size = zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size);
        end.directory_offset = zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset);
        end.comment = base::to_bytes(comment);
        const std::size_t at = out.size();
        zip::append_end_record(out, end);
        if (comment_length) {
            out[at + 20] = static_cast<base::Byte>(*comment_length & 0xFF);
            out[at + 21] = static_cast<base::Byte>(*comment_length >> 8);
        }
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }
};

}  // namespace pelkxl_package::raw_zip
