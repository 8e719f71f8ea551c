// A stand-in for the application library: writes the arguments after the program's path,
// as a JSON list of UTF-8 texts, to the file that CF_STUB_ARGS names.
#include <cstdio>
#include <string>
#include <windows.h>

extern "C" __declspec(dllexport) int clipforge_main(int argc, char** argv)
{
    wchar_t path[4096];
    if (!GetEnvironmentVariableW(L"CF_STUB_ARGS", path, 4096))
        return 2;
    std::string json = "[";
    for (int i = 1; i < argc; ++i) {
        json += i > 1 ? ",\"" : "\"";
        json += argv[i];
        json += "\"";
    }
    json += "]";
    FILE* f = _wfopen(path, L"wb");
    if (!f)
        return 3;
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
    return 0;
}
