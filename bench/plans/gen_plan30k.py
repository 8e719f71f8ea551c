#!/usr/bin/env python3
"""Writes plan30k.md: a publishing plan of about 30 KB for the markdown view benchmark,
with 20 formulas, 10 code blocks, tables, lists and alerts. Deterministic."""
import pathlib

FORMULAS = [r"\frac{a}{b}", r"x^2 + y^2 = r^2", r"\sqrt{2}", r"\sum_{i=1}^{n} i", r"e^{i\pi} + 1 = 0"]
LANGS = ["python", "bash", "js", "json", "cpp"]
CODE = {
    "python": "def render(clip, fps=30):\n    frames = [f for f in clip if f.ok]\n    return encode(frames, fps=fps)\n",
    "bash": "ffmpeg -i in.mp4 -vf scale=1280:-2 -c:v libx264 -crf 20 out.mp4\nls -la out/\n",
    "js": "const posts = plan.days.map((d) => ({ day: d.n, title: d.title }));\nconsole.log(posts.length);\n",
    "json": '{\n  "day": 3,\n  "channel": "youtube",\n  "title": "The whole tour"\n}\n',
    "cpp": "int main() {\n    auto plan = readPlan(\"plan.md\");\n    return plan.empty() ? 1 : 0;\n}\n",
}
ALERTS = ["NOTE", "TIP", "IMPORTANT", "WARNING", "CAUTION"]


def day(n: int, out: list) -> None:
    out.append(f"## Day {n}: launch step {n}\n")
    out.append(
        f"On day {n} the channel posts the **main video** and two *shorts*; the caption links to "
        f"[the product page](https://example.com/p/{n}) and names the `feature-{n}` flag. "
        "Posting times follow the audience's evening peak, and every post carries the same tag line "
        "so that the set reads as one story across the platforms.\n"
    )
    if n <= 20:
        formula = FORMULAS[n % len(FORMULAS)]
        if n % 4 == 0:
            out.append(f"\\[\n{formula}\n\\]\n")
        else:
            out.append(f"The expected reach grows as \\({formula}\\) over the week, by the model of day {n}.\n")
    out.append(
        f"- Morning: teaser for day {n}, 15 seconds, vertical\n"
        f"- Noon: the main video with chapters\n"
        f"  - chapter one: the problem\n"
        f"  - chapter two: the tour\n"
        f"- Evening: a short answering the top comment\n"
    )
    if n % 3 == 0:
        out.append(
            "| Platform | Time | Format | Title |\n|---|---:|:---:|---|\n"
            f"| YouTube | 18:00 | 16:9 | The tour, part {n} |\n"
            f"| Telegram | 19:30 | 9:16 | Day {n} in a minute |\n"
            f"| VK | 20:15 | 9:16 | What is new on day {n} |\n"
        )
    if n <= 10:
        lang = LANGS[n % len(LANGS)]
        out.append(f"```{lang}\n{CODE[lang]}```\n")
    if n % 5 == 0:
        out.append(f"> [!{ALERTS[n // 5 % len(ALERTS)]}]\n> Check the captions of day {n} before posting.\n")


def main() -> None:
    out = ["# Publishing plan: the product launch\n",
           "The plan below covers the launch weeks, one section per day.\n"]
    n = 1
    while sum(len(p) + 1 for p in out) < 30 * 1024:
        day(n, out)
        n += 1
    text = "\n".join(out)
    pathlib.Path(__file__).with_name("plan30k.md").write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
