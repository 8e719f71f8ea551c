-- Users and their orders
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    name VARCHAR(100) NOT NULL,
    note TEXT DEFAULT 'it''s fine'
);

/* Recent orders */
SELECT u.name, COUNT(o.id) AS orders, SUM(o.total) * 1.5
FROM users u
LEFT JOIN orders o ON o.user_id = u.id
WHERE o.created > '2024-01-01' AND u.name LIKE "A%" AND o.total > 0x10
GROUP BY u.name
ORDER BY orders DESC
LIMIT 10;
