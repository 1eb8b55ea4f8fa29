// gen_records.cc - writes N deterministic tagged records of about 700 bytes
// to standard output, for the builder's scale benchmark: a title of words,
// two authors as a list, a year and an abstract of words from a vocabulary
// of 50,000 words chosen with a skew, as in real text.
//   gen_records N > records.txt
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: gen_records N\n", stderr);
        return 2;
    }
    const unsigned long long n = std::strtoull(argv[1], nullptr, 10);
    std::mt19937 rng(42);
    std::vector<std::string> vocab;
    for (int i = 0; i < 50000; ++i) {
        std::string w;
        int len = 3 + int(rng() % 8);
        for (int k = 0; k < len; ++k) w.push_back(char('a' + rng() % 26));
        vocab.push_back(w);
    }
    auto word = [&]() -> const std::string & {
        uint32_t r = rng() % 50000;
        return vocab[(uint64_t(r) * r) / 50000];
    };
    std::string out;
    for (unsigned long long i = 0; i < n; ++i) {
        out += "TI: ";
        for (int k = 0; k < 6; ++k) (out += word()) += ' ';
        out += "\nAU: ";
        out += vocab[rng() % 20000] + ", " + vocab[rng() % 20000];
        out += "\nYR: " + std::to_string(1900 + rng() % 125);
        out += "\nAB: ";
        size_t start = out.size();
        while (out.size() - start < 600) (out += word()) += ' ';
        out += "\n\n";
        if (out.size() > (1 << 20)) {
            if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
            out.clear();
        }
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
