/*
 * Makes, converts and stores the byte strings that tests feed to the programs. The two generators
 * each start their own default-seeded engine, whose sequence the C++ standard fixes, so equal
 * sizes give equal bytes. Failures in the file functions and the search end the program instead of
 * reaching the test.
 */
#include "tests/support/data.hpp"

#include <cctype>
#include <random>

#include "host/file.hpp"

namespace support {

Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string text_of(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

Bytes from_hex(std::string_view digits) {
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (std::isspace(digits[i]) == 0) {
            // Takes two digits and steps over the second, so white space may stand between bytes
            // but not inside one.
            const std::string pair(digits.substr(i++, 2));
            bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
        }
    }
    return bytes;
}

Bytes operator+(Bytes left, ByteView right) {
    host::append(left, right);
    return left;
}

size_t offset_of(ByteView part, ByteView whole) {
    const auto found = std::search(whole.begin(), whole.end(), part.begin(), part.end());
    return found != whole.end() ? static_cast<size_t>(found - whole.begin())
                                : must<size_t>(host::error("the bytes sought are not there"));
}

Bytes noise(size_t size) {
    std::mt19937 random;
    Bytes bytes(size);
    std::ranges::generate(bytes, [&] { return static_cast<uint8_t>(random()); });
    return bytes;
}

Bytes mixture(size_t size) {
    std::mt19937 random;
    const auto any_magnitude = [&](uint32_t bits) {
        const size_t bound = size_t{2} << random() % bits;
        return random() % bound;
    };
    // One byte to start with makes the initial distances of 1 valid. The output only grows, so a
    // distance that was once in range stays so.
    Bytes bytes = {0};
    std::array<size_t, 4> distances = {1, 1, 1, 1};
    while (bytes.size() < size) {
        size_t& distance = distances[random() % distances.size()];
        if (random() % 3 == 0) {
            distance = 1 + any_magnitude(22) % bytes.size();
        }
        for (size_t length = any_magnitude(9); length > 0; --length) {
            // Copying byte by byte lets a length exceed its distance, which repeats the pattern.
            bytes.push_back(bytes[bytes.size() - distance]);
        }
        for (size_t length = random() % 4; length > 0; --length) {
            bytes.push_back(static_cast<uint8_t>(any_magnitude(8)));
        }
    }
    // The last round may overshoot.
    bytes.resize(size);
    return bytes;
}

Bytes read(const std::string& path) {
    return must(host::read_file(path, SIZE_MAX)).bytes;
}

void write(const std::string& path, ByteView bytes) {
    if (const auto failure = host::write_file(path, bytes)) {
        std::exit(host::report("test set-up failed", *failure));
    }
}

}  // namespace support
