#include "png_read.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace pelkrender_raster::png_read {

namespace {

void on_warning(png_structp, png_const_charp) {}

}  // namespace

void Reader::on_error(png_structp png, png_const_charp msg) {
    auto* r = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(r->message_, sizeof r->message_, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

void Reader::on_read(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->data_.size() - r->pos_ < n) {
        r->ran_out_ = true;
        png_error(png, "unexpected end of data");
    }
    std::memcpy(out, r->data_.data() + r->pos_, n);
    r->pos_ += n;
}

Reader::~Reader() { png_destroy_read_struct(&png_, &info_, nullptr); }

bool Reader::open(base::ByteView data, std::uint64_t memory_limit, bool rgba, bool keep_16) {
    data_ = data;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
        std::snprintf(message_, sizeof message_, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, this, on_read);
    png_set_chunk_malloc_max(png_, static_cast<png_alloc_size_t>(memory_limit));
    png_read_info(png_, info_);
    png_set_expand(png_);
    if (!keep_16) png_set_strip_16(png_);
    if (rgba) {
        png_set_gray_to_rgb(png_);
        png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
    }
    interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    if (interlaced) png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    width = png_get_image_width(png_, info_);
    height = png_get_image_height(png_, info_);
    color_type = png_get_color_type(png_, info_);
    row_bytes = png_get_rowbytes(png_, info_);
    return true;
}

bool Reader::read_image(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_image(png_, rows);
    return true;
}

bool Reader::read_row(png_bytep row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, row, nullptr);
    return true;
}

bool Reader::read_end() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_end(png_, nullptr);
    return true;
}

}  // namespace pelkrender_raster::png_read
