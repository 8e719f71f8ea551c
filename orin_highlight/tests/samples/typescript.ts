/** A greeter. */
interface Named { readonly name: string }

export class Greeter implements Named {
  constructor(public readonly name: string = "world") {}

  greet(times: number): string {
    // repeat the greeting
    const text = `Hello, ${this.name}!\n`;
    return text.repeat(times);
  }
}

type Id = string | number;
const big: number = 0x1F + 1_000 + 3.5;
let maybe: Id | undefined = undefined;
if (big > 3 && maybe !== null) console.log(new Greeter().greet(2), 'single', /ab+c/g);
