/*
 * Runs the loader inside the test process by defining the hardware functions that it calls. One
 * global machine backs them all: fresh_host_machine sizes its regions from the stream, and
 * memory_map then hands out pointers into them, so it must come first. A boot ends when
 * enter_kernel or halt throws, which unwinds the loader back into boot_on_host.
 */
#include "tests/support/host_machine.hpp"

#include "loader/boot/hardware.hpp"
#include "loader/boot/loader_main.hpp"
#include "loader/boot/loader_state.hpp"
#include "tests/support/streams.hpp"

namespace {
support::HostMachine machine;
}

namespace support {

uint32_t usable_size(ByteView stream) {
    // The size field is little-endian and follows one properties byte and four dictionary bytes;
    // only its low half is read.
    const uint32_t size = stream.size() < 13 ? 0 : __builtin_bswap32(host::big_endian(stream, 5));
    return size <= output_room ? size : 0;
}

HostMachine& fresh_host_machine(ByteView stream) {
    // The loader's state is global and would otherwise carry over from the previous boot.
    loader_state = {};
    machine = {.stream = {stream.begin(), stream.end()},
               .output = Bytes(usable_size(stream), unwritten)};
    // Valid properties bytes end at 224, as 9 * 5 * 5 is 225. With lc 1 and lp 2 the table has
    // 1846 + (768 << 3) = 7990 entries.
    if (!stream.empty() && stream[0] < 225) {
        const auto properties = Properties::from(stream[0]);
        machine.probabilities.resize(1846 + (768U << (properties.lc + properties.lp)));
    }
    return machine;
}

Boot boot_on_host(ByteView stream) {
    fresh_host_machine(stream);
    try {
        loader_main(0, 0, 0, 0);
    } catch (KernelEntered) {
        return {true, machine.console, std::move(machine.output)};
    } catch (Halted) {
        return {false, machine.console, std::move(machine.output)};
    }
}

}  // namespace support

namespace hardware {

MemoryMap memory_map() {
    return {
        .output = machine.output.data(),
        .output_room = support::output_room,
        .stream = machine.stream.data(),
        .stream_size = static_cast<uint32_t>(machine.stream.size()),
        .probabilities = machine.probabilities.data(),
    };
}

uint32_t uart_load(UartRegister /*which*/) {
    machine.uart_accesses.push_back(support::HostMachine::status_read);
    return 0x20;
}

void uart_store(UartRegister /*which*/, uint32_t word) {
    machine.uart_accesses.push_back(word);
    machine.console += static_cast<char>(word);
}

void flush_caches(const uint8_t* /*start*/, uint32_t /*size*/) {}

void enter_kernel(const uint8_t* /*entry*/, const BootArguments& /*arguments*/) {
    throw support::KernelEntered{};
}

void halt() {
    throw support::Halted{};
}

}  // namespace hardware
