// texprobe: a developer's view into the math engine.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "usage: texprobe COMMAND TEXT|-\n");
    return 2;
}
