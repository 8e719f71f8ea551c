use std::collections::HashMap;

/// A greeter.
#[derive(Debug, Clone)]
pub struct Greeter<'a> {
    name: &'a str,
}

impl<'a> Greeter<'a> {
    pub fn greet(&self, times: usize) -> String {
        // repeat the greeting
        let text = format!("Hello, {}!\n", self.name);
        text.repeat(times)
    }
}

fn main() {
    /* outer /* nested */ comment */
    let g = Greeter { name: "world" };
    let raw = r#"raw "text""#;
    let big: u64 = 1_000_000u64 + 0x1F;
    let mut map = HashMap::new();
    map.insert('c', big);
    if big > 3 && true { println!("{} {:?} {}", g.greet(2), map, raw); }
}
