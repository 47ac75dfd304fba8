// The benchmark's package, made the same way every time: a fixed layout and a fixed-seed generator
// that does not depend on the standard library's distributions.
#include "BenchPackage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>

#include "archive/TestZip.h"

namespace fs = std::filesystem;

namespace {

// Every member name starts with this folder, and every folder path in the package ends with '/'.
const char* const kTop = "shopfront";
// About 1.3 MB unpacked: the sizes drawn below are scaled to this sum.
constexpr std::size_t kTotalBytes = 1'300'000;

// One folder of the layout and how many files of each extension it holds. File numbers run across
// all extensions within the folder.
struct FolderShape {
    const char* path;  // below the top folder; "" is the top folder itself
    std::vector<std::pair<const char*, int>> files;  // extension, how many
};

// 44 folders at depths 1 to 8 and 456 files, 12 of them CGI scripts and 93 images (some with their
// extension in capitals).
const std::vector<FolderShape> kLayout = {
    {"", {{".html", 2}, {".txt", 3}, {".gif", 1}}},
    {"cgi", {{".cgi", 7}, {".pl", 4}, {".txt", 1}}},
    {"images", {{".gif", 10}, {".png", 8}, {".jpg", 4}}},
    {"templates", {{".html", 12}}},
    {"lib", {{".pm", 6}}},
    {"static", {{".html", 2}, {".txt", 1}}},
    {"docs", {{".txt", 6}, {".html", 8}, {".png", 4}}},
    {"cgi/admin", {{".cgi", 4}, {".pl", 6}}},
    {"cgi/data", {{".txt", 2}}},
    {"images/icons", {{".gif", 12}, {".PNG", 4}}},
    {"images/products", {{".jpg", 10}, {".JPEG", 2}, {".png", 4}}},
    {"templates/email", {{".txt", 10}, {".html", 6}}},
    {"templates/pages", {{".html", 14}}},
    {"lib/Shop", {{".pm", 14}}},
    {"static/css", {{".css", 12}, {".png", 2}}},
    {"static/js", {{".js", 13}}},
    {"cgi/admin/reports", {{".cgi", 1}, {".pl", 5}, {".html", 4}}},
    {"images/icons/small", {{".gif", 10}}},
    {"images/products/thumbs", {{".jpg", 10}}},
    {"templates/pages/account", {{".html", 12}}},
    {"templates/pages/catalog", {{".html", 12}}},
    {"lib/Shop/Model", {{".pm", 14}}},
    {"lib/Shop/View", {{".pm", 12}}},
    {"lib/Shop/Util", {{".pm", 12}}},
    {"static/js/vendor", {{".js", 10}, {".txt", 2}}},
    {"cgi/admin/reports/monthly", {{".html", 6}, {".txt", 2}}},
    {"templates/pages/catalog/parts", {{".html", 10}}},
    {"lib/Shop/Model/Order", {{".pm", 10}}},
    {"lib/Shop/Model/Product", {{".pm", 10}}},
    {"lib/Shop/View/Html", {{".pm", 10}}},
    {"static/js/vendor/editor", {{".js", 8}, {".css", 4}, {".gif", 2}}},
    {"images/products/thumbs/large", {{".jpg", 6}}},
    {"lib/Shop/Model/Order/Line", {{".pm", 8}}},
    {"lib/Shop/Model/Product/Option", {{".pm", 8}}},
    {"lib/Shop/View/Html/Form", {{".pm", 8}}},
    {"static/js/vendor/editor/plugins", {{".js", 8}}},
    {"templates/pages/catalog/parts/blocks", {{".html", 8}}},
    {"lib/Shop/Model/Order/Line/Tax", {{".pm", 6}}},
    {"lib/Shop/View/Html/Form/Field", {{".pm", 8}}},
    {"static/js/vendor/editor/plugins/table", {{".js", 6}, {".png", 2}}},
    {"static/js/vendor/editor/plugins/image", {{".js", 6}, {".gif", 2}}},
    {"lib/Shop/Model/Order/Line/Tax/Rule", {{".pm", 6}}},
    {"lib/Shop/View/Html/Form/Field/Widget", {{".pm", 6}}},
    {"static/js/vendor/editor/plugins/table/lang", {{".js", 8}}},
};

// Words for file stems and for generated text. The stems step through them seven at a time.
const char* const kWords[] = {
    "account", "address", "basket", "billing", "catalog", "category", "checkout", "config", "coupon",
    "customer", "delivery", "discount", "export", "feature", "filter", "gallery", "header", "import",
    "invoice", "layout", "listing", "login", "logout", "mailer", "manager", "menu", "message", "order",
    "payment", "price", "product", "profile", "rating", "receipt", "refund", "report", "review",
    "search", "session", "settings", "shipping", "sidebar", "stock", "summary", "tax", "theme",
    "upload", "voucher", "wishlist", "zone"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

// splitmix64: the same numbers on every platform.
class Numbers {
public:
    // The seed is the whole state, so the same seed always yields the same sequence.
    explicit Numbers(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        // Each call advances the state by a fixed odd constant and then mixes a copy of it. The
        // mixed value never feeds back into the state.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be zero, since Next() % 0 is undefined.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t m_state;
};

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Returns the lower-cased extension with its dot, so "a.PNG" gives ".png"; a name without a dot
// gives an empty string.
std::string Extension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

// Text of exactly `size` bytes in the manner of its kind, with Unix line ends.
std::string MakeText(const std::string& name, std::size_t size, Numbers& numbers)
{
    const std::string ext = Extension(name);
    std::string text;
    // Scripts, modules and pages start with a header of their kind. Other kinds start empty.
    if (ext == ".cgi" || ext == ".pl")
        text = "#!/usr/bin/perl\nuse strict;\nuse warnings;\n\n";
    else if (ext == ".pm")
        text = "package Shop::" + fs::path(name).stem().string() + ";\nuse strict;\nuse warnings;\n\n";
    else if (ext == ".html")
        text = "<!DOCTYPE html>\n<html>\n<head><title>" + fs::path(name).stem().string() + "</title></head>\n<body>\n";
    // Appends whole lines until at least size bytes exist. Each pass draws three words, and the
    // code and CSS lines draw more numbers.
    while (text.size() < size) {
        const std::string a = kWords[numbers.Below(kWordCount)];
        const std::string b = kWords[numbers.Below(kWordCount)];
        const std::string c = kWords[numbers.Below(kWordCount)];
        std::string line;
        if (ext == ".cgi" || ext == ".pl" || ext == ".pm")
            line = numbers.Below(4) == 0 ? "\nsub " + a + "_" + b + " {\n    my ($self, %args) = @_;\n"
                                         : "    my $" + a + " = $self->{" + b + "}->" + c + "(\\%args);\n";
        else if (ext == ".html")
            line = "  <div class=\"" + a + "\"><a href=\"" + b + ".html\">" + c + " " + a + "</a></div>\n";
        else if (ext == ".css")
            line = "." + a + "-" + b + " { margin: " + std::to_string(numbers.Below(20)) + "px; color: #" +
                   std::to_string(100000 + numbers.Below(800000)) + "; }\n";
        else if (ext == ".js")
            line = "function " + a + "_" + b + "(" + c + ") { return " + c + "." + a + " || null; }\n";
        else
            line = "The " + a + " " + b + " keeps the " + c + " of each " + a + ".\n";
        text += line;
    }
    // Cuts the last line, or a header longer than size, to exactly size bytes and makes the final
    // byte a line end. size must be at least 1, and MakeBenchPackage's minimum of 16 ensures it.
    text.resize(size);
    text.back() = '\n';
    return text;
}

// Bytes of every value (CR and LF among them) behind the format's own signature.
std::string MakeImage(const std::string& name, std::size_t size, Numbers& numbers)
{
    const std::string ext = Extension(name);
    // Any extension other than .gif and .png, which here means .jpg or .jpeg, gets the JPEG start.
    // The explicit lengths keep the embedded zero bytes.
    std::string data = ext == ".gif" ? std::string("GIF89a")
                       : ext == ".png" ? std::string("\x89PNG\r\n\x1a\n", 8)
                                       : std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    // Each byte costs one generator call and takes its low 8 bits.
    while (data.size() < size)
        data += static_cast<char>(numbers.Next() & 0xFF);
    data.resize(size);
    return data;
}

} // namespace

bool BenchPackage::IsScript(const std::string& name)
{
    // Only .cgi counts as a script, so .pl and .pm files get mode 644 like the rest.
    return Extension(name) == ".cgi";
}

bool BenchPackage::IsImage(const std::string& name)
{
    const std::string ext = Extension(name);
    return ext == ".gif" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

std::size_t BenchPackage::Bytes() const
{
    std::size_t n = 0;
    for (const File& f : files)
        n += f.data.size();
    return n;
}

std::size_t BenchPackage::Count(bool (*pick)(const std::string&)) const
{
    // pick sees each file's full member name.
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [&](const File& f) { return pick(f.name); }));
}

int BenchPackage::Depth(const std::string& folder) const
{
    // Depth is the number of slashes in a folder path ending with '/'. "shopfront/" gives 1, and
    // "shopfront/static/js/vendor/editor/plugins/table/lang/" gives 8.
    return static_cast<int>(std::count(folder.begin(), folder.end(), '/'));
}

BenchPackage MakeBenchPackage()
{
    // The seed is fixed, so every run draws the same sizes and contents.
    Numbers numbers(0x6B65737472756E65ull);
    BenchPackage package;

    // The names and drawn sizes first, so that the sizes can be scaled to the total.
    struct Planned {
        std::string folder, name;
        std::size_t size;
    };
    // Maps a folder path, with its trailing '/', to its planned files in layout order.
    std::map<std::string, std::vector<Planned>> byFolder;
    // Maps a parent folder to its child folders in layout order, both with trailing '/'.
    std::map<std::string, std::vector<std::string>> children;
    std::size_t drawn = 0;
    std::size_t wordAt = 0;
    for (const FolderShape& shape : kLayout) {
        // "" gives "shopfront/", and "cgi/admin" gives "shopfront/cgi/admin/".
        const std::string folder = std::string(kTop) + "/" + (*shape.path ? std::string(shape.path) + "/" : "");
        if (*shape.path) {
            // The parent_path of "shopfront/cgi/admin" is "shopfront/cgi", and the added '/'
            // matches the folder keys.
            const fs::path parent = fs::path(std::string(kTop) + "/" + shape.path).parent_path();
            children[parent.string() + "/"].push_back(folder);
        }
        int inFolder = 0;
        for (const auto& [ext, count] : shape.files) {
            for (int i = 0; i < count; ++i, ++inFolder) {
                // Steps seven words per file. Since 7 and 50 share no factor, all 50 words come
                // round before one repeats. The number within the folder keeps names unique
                // anyway: the first stem is "config_0".
                wordAt = (wordAt + 7) % kWordCount;
                const std::string stem = kWords[wordAt] + ("_" + std::to_string(inFolder));
                // IsImage works on a bare extension too, because ".gif" splits at its own dot.
                const bool image = BenchPackage::IsImage(ext);
                // Text mostly a few kilobytes, images from small icons to photographs.
                const std::size_t size = image ? 300 + numbers.Below(9000) + numbers.Below(4000)
                                               : 200 + numbers.Below(3000) + numbers.Below(3000);
                byFolder[folder].push_back({folder, folder + stem + ext, size});
                drawn += size;
            }
        }
        // Gives the folder an entry even if it has no files.
        byFolder[folder];
    }

    // Depth first, as a ZIP tool walks a folder: the folder, its files, then its folders.
    std::vector<std::string> stack{std::string(kTop) + "/"};
    // Contents are generated here, in walk order, after all the sizes have been drawn.
    while (!stack.empty()) {
        const std::string folder = stack.back();
        stack.pop_back();
        package.folders.push_back(folder);
        package.order.push_back(folder);
        for (const Planned& p : byFolder[folder]) {
            // Scales each size by kTotalBytes / drawn, with a floor of 16. Example: if 2,600,000
            // bytes were drawn, a drawn 3000 becomes 1500. Rounding down leaves the sum near the
            // total rather than on it.
            const std::size_t size = std::max<std::size_t>(16, p.size * kTotalBytes / drawn);
            package.files.push_back({p.name, BenchPackage::IsImage(p.name) ? MakeImage(p.name, size, numbers)
                                                                           : MakeText(p.name, size, numbers)});
            package.order.push_back(p.name);
        }
        const auto& sub = children[folder];
        // Pushed in reverse, so the first child in layout order is popped first.
        for (auto it = sub.rbegin(); it != sub.rend(); ++it)
            stack.push_back(*it);
    }
    // A folder whose parent is not in the layout is never reached by the walk, and this count
    // catches it too.
    if (package.folders.size() != 44 || package.files.size() != 456)
        throw std::logic_error("the benchmark's package layout does not hold 44 folders and 456 files");
    return package;
}

void WritePackageTree(const BenchPackage& package, const fs::path& root)
{
    // Folders are created before any file is written into them.
    for (const std::string& folder : package.folders)
        fs::create_directories(root / folder);
    for (const BenchPackage::File& f : package.files) {
        const fs::path path = root / f.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(f.data.data(), static_cast<std::streamsize>(f.data.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
        out.close();
        chmod(path.c_str(), BenchPackage::IsScript(f.name) ? 0755 : 0644);
    }
}

void WritePackageZip(const BenchPackage& package, const fs::path& zip)
{
    // The pointers refer into package.files, which must outlive this function's use of them.
    std::map<std::string, const std::string*> data;
    for (const BenchPackage::File& f : package.files)
        data[f.name] = &f.data;
    std::vector<testzip::Entry> entries;
    for (const std::string& name : package.order) {
        // Names ending in '/' are folders; every other name is a file in package.files.
        if (name.back() == '/') {
            entries.push_back(testzip::Dir(name));
        } else {
            testzip::Entry e = testzip::File(name, *data[name]);
            if (BenchPackage::IsScript(name))
                e.external = 0100755u << 16;
            entries.push_back(std::move(e));
        }
    }
    testzip::WriteZip(zip, entries);
}
