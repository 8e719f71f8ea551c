import React from "react";

interface Props { name: string; count?: number }

// A greeting card.
export function Card({ name, count = 0 }: Props): JSX.Element {
  const label: string = `Hello, ${name}!`;
  return (
    <div className="card" data-count={count + 1}>
      <h1>{label}</h1>
      <Button onClick={() => alert('hi\n')} disabled />
    </div>
  );
}
