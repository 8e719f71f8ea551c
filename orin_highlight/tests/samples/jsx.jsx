import React from "react";

// A greeting card.
export function Card({ name, count = 0 }) {
  const label = `Hello, ${name}!`;
  return (
    <div className="card" data-count={count + 1}>
      <h1>{label}</h1>
      <Button onClick={() => alert('hi\n')} disabled />
    </div>
  );
}
