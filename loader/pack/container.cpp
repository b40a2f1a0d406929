/*
 * Builds a 32-bit big-endian MIPS ELF executable in memory around a flat loader image. wrap_in_elf
 * leaves the first page empty, appends the image, symbols and string tables behind it, and fills
 * in the front only when the place of the section header table is known. Building the symbol table
 * also collects its names, so that must be done before their string table is appended.
 */
#include "loader/pack/container.hpp"

#include <elf.h>

#include <string_view>

#include "memory_map.hpp"

namespace pack {
namespace {

using host::append_big_endian;
using host::Bytes;

constexpr uint32_t load_address = memory_map::kernel_address;
// The image starts exactly one page into the file, and ELF wants a segment's offset and address to
// agree modulo p_align, so load_address must be a multiple of this.
constexpr uint32_t page_size = 0x1000;

// These are indices into the section header table, so their order must match the initialisers in
// wrap_in_elf.
enum Section : uint16_t { no_section, text, symtab, strtab, shstrtab, section_count };
// The null symbol and the section symbol come first. ELF wants local symbols ahead of global ones
// and this index in sh_info, so another local symbol raises it.
constexpr uint32_t first_global_symbol = 2;

uint32_t size_of(host::ByteView bytes) {
    return static_cast<uint32_t>(bytes.size());
}

// Rounds up with zero bytes: 4097 with alignment 4 becomes 4100, and 4096 stays. An alignment of 0
// would divide by zero, so each header given to append_section sets one.
void pad_to_multiple(Bytes& file, size_t alignment) {
    file.resize((file.size() + alignment - 1) / alignment * alignment);
}

void append_words(Bytes& file, std::initializer_list<uint32_t> words) {
    for (const uint32_t word : words) {
        append_big_endian(file, word);
    }
}

void append_halves(Bytes& file, std::initializer_list<uint16_t> halves) {
    for (const uint16_t half : halves) {
        append_big_endian(file, half, 2);
    }
}

// The leading NUL makes offset 0 the empty name, which the null entries use.
struct StringTable {
    Bytes bytes = {0};

    // Returns the name's offset.
    uint32_t add(std::string_view name) {
        const uint32_t offset = size_of(bytes);
        bytes.resize(offset + name.size() + 1);
        std::ranges::copy(name, &bytes[offset]);
        return offset;
    }
};

Bytes symbol_table(uint32_t image_size, StringTable& names) {
    Bytes table;
    const auto add = [&](uint32_t name, uint32_t value, uint8_t info, uint16_t section) {
        append_words(table, {name, value, /*st_size*/ 0});
        table.push_back(info);
        table.push_back(STV_DEFAULT);
        append_halves(table, {section});
    };
    constexpr uint8_t global = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE);
    add(0, 0, 0, no_section);
    add(0, load_address, ELF32_ST_INFO(STB_LOCAL, STT_SECTION), text);
    add(names.add("startup"), load_address, global, text);
    // The value is a count and not an address, hence SHN_ABS, which ties it to no section.
    add(names.add("_binary_loader_bin_size"), image_size, global, SHN_ABS);
    add(names.add("_binary_loader_bin_start"), load_address, global, text);
    add(names.add("_binary_loader_bin_end"), load_address + image_size, global, text);
    return table;
}

// Appends a section's bytes, and completes its header with where they went.
Elf32_Shdr append_section(Bytes& file, host::ByteView bytes, Elf32_Shdr header) {
    pad_to_multiple(file, header.sh_addralign);
    header.sh_offset = size_of(file);
    header.sh_size = size_of(bytes);
    host::append(file, bytes);
    return header;
}

Bytes file_and_program_header(uint32_t image_size, uint32_t section_headers) {
    Bytes bytes(host::elf_magic.begin(), host::elf_magic.end());
    bytes.resize(EI_NIDENT);
    bytes[EI_CLASS] = ELFCLASS32;
    bytes[EI_DATA] = ELFDATA2MSB;
    bytes[EI_VERSION] = EV_CURRENT;
    append_halves(bytes, {ET_EXEC, EM_MIPS});
    append_words(bytes, {EV_CURRENT, /*e_entry*/ load_address, /*e_phoff*/ sizeof(Elf32_Ehdr),
                         /*e_shoff*/ section_headers, /*e_flags*/ 0});
    append_halves(bytes, {sizeof(Elf32_Ehdr), sizeof(Elf32_Phdr), /*e_phnum*/ 1, sizeof(Elf32_Shdr),
                          section_count, /*e_shstrndx*/ shstrtab});

    // The size in memory is the size in the file: the loader clears its own BSS, once it has moved.
    append_words(bytes, {PT_LOAD, /*p_offset*/ page_size, /*p_vaddr*/ load_address,
                         /*p_paddr*/ load_address, /*p_filesz*/ image_size, /*p_memsz*/ image_size,
                         PF_R | PF_X, /*p_align*/ page_size});
    return bytes;
}

}  // namespace

Bytes wrap_in_elf(host::ByteView loader_image) {
    StringTable symbol_names;
    const Bytes symbols = symbol_table(size_of(loader_image), symbol_names);

    StringTable section_names;
    // This is offset 1, after the leading NUL. Seven characters and their terminator then put
    // .strtab at 9.
    const uint32_t symtab_name = section_names.add(".symtab");
    const uint32_t strtab_name = section_names.add(".strtab");
    const uint32_t shstrtab_name = section_names.add(".shstrtab");
    const uint32_t text_name = section_names.add(".text");

    Bytes file(page_size);
    // Braced initialisers are evaluated from left to right, so the appends happen in this order,
    // and the image, coming first with alignment 1, lands at offset 0x1000, as p_offset states.
    const Elf32_Shdr sections[section_count] = {
        {},
        append_section(file, loader_image,
                       {.sh_name = text_name,
                        .sh_type = SHT_PROGBITS,
                        .sh_flags = SHF_ALLOC | SHF_EXECINSTR,
                        .sh_addr = load_address,
                        .sh_addralign = 1}),
        append_section(file, symbols,
                       {.sh_name = symtab_name,
                        .sh_type = SHT_SYMTAB,
                        .sh_link = strtab,
                        .sh_info = first_global_symbol,
                        .sh_addralign = 4,
                        .sh_entsize = sizeof(Elf32_Sym)}),
        append_section(file, symbol_names.bytes,
                       {.sh_name = strtab_name, .sh_type = SHT_STRTAB, .sh_addralign = 1}),
        append_section(file, section_names.bytes,
                       {.sh_name = shstrtab_name, .sh_type = SHT_STRTAB, .sh_addralign = 1}),
    };

    pad_to_multiple(file, 4);
    // The two headers take 52 + 32 = 84 bytes and overwrite part of the empty first page. The file
    // does not grow, so the size passed as e_shoff is still where the table starts.
    std::ranges::copy(file_and_program_header(size_of(loader_image), size_of(file)), file.begin());
    for (const Elf32_Shdr& s : sections) {
        append_words(file, {s.sh_name, s.sh_type, s.sh_flags, s.sh_addr, s.sh_offset, s.sh_size,
                            s.sh_link, s.sh_info, s.sh_addralign, s.sh_entsize});
    }
    return file;
}

}  // namespace pack
