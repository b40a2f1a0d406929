/*
 * Joins a raw kernel and a compiled device tree into one payload, the tree directly behind the
 * kernel's last byte. make_payload has both files checked and stops at the first error, so nothing
 * is copied until both sizes are known and their sum fits. The kernel counts with its whole file
 * length, the tree with the totalsize from its own header.
 */
#include "loader/pack/payload.hpp"

#include "host/message.hpp"

namespace pack {
namespace {

using host::error;

constexpr uint32_t tree_magic = 0xd00dfeed;
constexpr uint32_t tree_header_size = 40;

host::Result<uint64_t> kernel_size(const host::FileStart& kernel) {
    if (kernel.bytes.empty()) {
        return error("kernel ", kernel.name, " is empty");
    }
    if (host::is_elf(kernel.bytes)) {
        return error(kernel.name, " is an ELF file; pass the raw image (objcopy -O binary)");
    }
    // A file without a length went on past its read limit, which is at least room_below_loader, so
    // it cannot fit.
    if (!kernel.length) {
        return error("kernel ", kernel.name, " goes on beyond the ", room_below_loader,
                     " bytes that fit below the loader");
    }
    return *kernel.length;
}

host::Result<uint32_t> tree_size(const host::FileStart& dtb, uint32_t room) {
    if (dtb.bytes.size() < tree_header_size) {
        return error("device tree ", dtb.name, " is ", dtb.bytes.size(),
                     " bytes; its header alone takes ", tree_header_size);
    }
    if (const uint32_t magic = host::big_endian(dtb.bytes, 0); magic != tree_magic) {
        return error("device tree ", dtb.name, " has the magic ", host::hex(magic), ", not ",
                     host::hex(tree_magic), "; pass a compiled tree (dtc -O dtb)");
    }
    const uint32_t totalsize = host::big_endian(dtb.bytes, 4);
    if (totalsize < tree_header_size) {
        return error("device tree ", dtb.name, " has a totalsize of ", totalsize,
                     " bytes; its header alone takes ", tree_header_size);
    }
    // Without a length the file is longer than what was read, and the limit on the sum in
    // make_payload bounds totalsize instead.
    if (dtb.length && totalsize > *dtb.length) {
        return error("device tree ", dtb.name, " has a totalsize of ", totalsize,
                     " bytes; the file has only ", *dtb.length);
    }
    // Behind that room lies the kernel's BSS, which it clears before it reads the tree.
    if (totalsize > room) {
        return error("device tree is ", totalsize, " bytes; the kernel has room for ", room,
                     " (--dtb-room)");
    }
    return totalsize;
}

}  // namespace

host::Result<Payload> make_payload(const host::FileStart& kernel, const host::FileStart& dtb,
                                   uint32_t dtb_room) {
    const auto kernel_bytes = kernel_size(kernel);
    if (!kernel_bytes) {
        return kernel_bytes.error();
    }
    const auto tree_bytes = tree_size(dtb, dtb_room);
    if (!tree_bytes) {
        return tree_bytes.error();
    }
    const uint64_t size = *kernel_bytes + *tree_bytes;
    if (size > room_below_loader) {
        return error("payload is ", size, " bytes; at most ", room_below_loader,
                     " fit below the loader");
    }

    Payload payload{{}, *kernel_bytes, *tree_bytes};
    payload.bytes.reserve(size);
    host::append(payload.bytes, kernel.bytes);
    // Bytes behind totalsize are dropped: a file of 5000 bytes with a totalsize of 4096 adds 4096.
    // The checks above keep totalsize within the bytes that were read, as first() needs.
    host::append(payload.bytes, host::ByteView(dtb.bytes).first(*tree_bytes));
    return payload;
}

}  // namespace pack
