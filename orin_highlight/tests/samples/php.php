<!DOCTYPE html>
<html>
<body>
<h1 class="title">Users</h1>
<?php
/** Lists the users. */
function listUsers(array $users): string {
    // build the list
    $out = "<ul>\n";
    foreach ($users as $name => $age) {
        $out .= "<li>{$name} is $age</li>\n";
    }
    return $out . '</ul>' . 0x1F . null;
}
echo listUsers(['alice' => 30, 'bob' => 42]);
?>
<p>Done &amp; dusted.</p>
</body>
</html>
