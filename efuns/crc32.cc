// The crc32 efun and its checksum over the bytes of a string or a buffer.
#include "efuns/crc32.h"

#include <array>

#include "compiler/efun_table.h"
#include "values/buffer.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// The table of the reflected CRC-32, one entry per byte value, made by the
// compiler from the polynomial.
constexpr std::array<uint32_t, 256> make_cr3tab() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> cr3tab = make_cr3tab();
static_assert(cr3tab[1] == 0x77073096u && cr3tab[255] == 0x2D02EF8Du);

} // namespace

uint32_t compute_crc32(const unsigned char *data, size_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; i++)
        crc = (crc >> 8) ^ cr3tab[(crc ^ data[i]) & 0xFF];
    return crc;
}

void f_crc32() {
    uint32_t crc;
    if (sp->type == T_STRING)
        crc =
            compute_crc32(reinterpret_cast<const unsigned char *>(sp->u.string), SVALUE_STRLEN(sp));
    else
        crc = compute_crc32(sp->u.buf->item, sp->u.buf->size);
    free_svalue(sp, "f_crc32");
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = static_cast<int32_t>(crc)}};
}
