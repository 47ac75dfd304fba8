// The benchmark's package: a web application of realistic shape (44 folders at depths 1 to 8, 456
// files, about 1.3 MB unpacked: Perl modules and CGI scripts, templates, style sheets and scripts,
// and images), the same bytes on every run and every machine.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct BenchPackage {
    struct File {
        std::string name;  // member name, such as "shopfront/cgi/cart.cgi"
        std::string data;
    };
    // Archive order: each folder entry ("shopfront/lib/"), then its files, then its folders.
    std::vector<std::string> folders;
    std::vector<File> files;
    // The names in the order a ZIP tool lists them: folders and files interleaved as above.
    std::vector<std::string> order;

    std::size_t Bytes() const;
    std::size_t Count(bool (*pick)(const std::string& name)) const;
    int Depth(const std::string& folder) const;

    static bool IsScript(const std::string& name);
    static bool IsImage(const std::string& name);
};

BenchPackage MakeBenchPackage();

// The files and folders below root (root/shopfront/...); scripts get mode 755, the rest 644.
void WritePackageTree(const BenchPackage& package, const std::filesystem::path& root);
// The package as a ZIP archive, entries in archive order.
void WritePackageZip(const BenchPackage& package, const std::filesystem::path& zip);
